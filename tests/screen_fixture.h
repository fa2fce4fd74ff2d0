// A fresh headless machine with the screen open, for tests of windows.
#pragma once

#include <gtest/gtest.h>

#include "platform/host_headless.h"
#include "tests/fresh_start.h"

namespace orb {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_screen(); }

  void fresh_screen() { host = &open_screen(); }

  HeadlessHost* host = nullptr;
};

}  // namespace orb
