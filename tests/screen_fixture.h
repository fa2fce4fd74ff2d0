// A fresh headless machine with the screen open, for tests of windows.
#pragma once

#include <gtest/gtest.h>

#include "platform/graphics.h"
#include "platform/host_headless.h"

namespace orb {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_screen(); }

  void fresh_screen() {
    host = &use_headless_host();
    int gd = DETECT, gm = 0;
    initgraph(gd, gm, "");
  }

  HeadlessHost* host = nullptr;
};

}  // namespace orb
