// The browser back-end of the host seam: ORB in a canvas of a web page
// (WebAssembly through Emscripten). platform/host_web.cpp is the only file
// of the project that uses Emscripten's interfaces.
#pragma once

#include <memory>

#include "platform/host.h"

namespace orb {

// A host that draws into the page's canvas "#canvas" and takes its keys and
// the mouse from the page once open() is called.
std::unique_ptr<Host> make_web_host();

}  // namespace orb

// Marks a function of the program that the page's script calls, so that the
// linker keeps it; the build names it among the page's exported functions.
#define ORB_PAGE_CALL __attribute__((used))
