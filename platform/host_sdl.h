// The SDL2 back-end of the host seam: a real window, keyboard and mouse
// input, and the speaker as a square wave. platform/host_sdl.cpp is the only
// file of the project that includes SDL.
#pragma once

#include <memory>

#include "platform/host.h"

namespace orb {

// A host that opens a window titled "ORB" of 640x480 logical pixels when
// open() is called. Nothing is initialised before then.
std::unique_ptr<Host> make_sdl_host();

}  // namespace orb
