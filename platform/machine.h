// The machine behind the console and mouse services: the keyboard buffer,
// the mouse's transition queue, and polling that presents changed frames and
// waits cheaply when nothing happens.
// docs/ARCHITECTURE.md, "Polls, frames and quitting", tells the whole poll.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/read_site.h"

namespace orb::machine {

// Pumps the host. When nothing new arrived, presents the frame if it changed
// and, in a busy loop with nothing left to read, waits for input (up to a
// second, ended by input); `where` names the waiting service and `site` the
// program's read that polls.
void poll(const char* where, const ReadSite& site);
// The service that polled last (for messages about a stuck wait).
const char* current_poll();
// Presents the frame if its pixels or the pointer changed since last time.
void present_if_changed();

bool key_waiting();
std::uint8_t take_key();
// The program looks at the keyboard (kbhit, getch): keys that wait are read
// by the loop that polls, so its polls do not wait while keys are there.
void keyboard_checked();
MouseState mouse();
// The mouse driver shows or hides the pointer that frames carry.
void show_pointer(bool shown);

// Fresh keyboard buffer, mouse state, console cursor and frame memory.
void reset();

}  // namespace orb::machine
