// A new run of the program on the headless host, as a fresh process starts
// it, for suites that start at a screen and for the random use: one place
// that knows what a start resets.
#pragma once

#include "platform/host.h"
#include "platform/host_headless.h"

namespace orb {

// The morning the tests' clocks start at unless they say otherwise.
inline constexpr LocalTime kTestMorning{2002, 8, 5, 10, 0, 0, 0};

// A fresh headless host whose wall clock starts at `at`, with the settings
// and the alarm as the program starts with them.
HeadlessHost& fresh_start(const LocalTime& at = kTestMorning);

// A fresh start with the screen open.
HeadlessHost& open_screen(const LocalTime& at = kTestMorning);

// A fresh start with the screen open on `own`, a host of the test's own that
// watches or times what the program does.
HeadlessHost& open_screen(HeadlessHost& own);

}  // namespace orb
