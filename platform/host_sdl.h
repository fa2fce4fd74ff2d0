// The SDL2 back-end of the host seam: a real window, keyboard and mouse
// input, and the speaker as a square wave. platform/host_sdl.cpp is the only
// file of the project that includes SDL.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/host.h"

namespace orb {

// A square picture in the colour indices of the screen (0..15), row by row.
struct IndexedIcon {
  int size = 0;  // width and height; 0 for none
  const std::uint8_t* pixels = nullptr;
};

// A host that opens a window titled "ORB" of 640x480 logical pixels, with
// `icon` as the window's icon, when open() is called. Nothing is initialised
// before then.
std::unique_ptr<Host> make_sdl_host(IndexedIcon icon = {});

}  // namespace orb
