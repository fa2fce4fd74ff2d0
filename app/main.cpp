// ORB in a real window.
#include "app/commands.h"
#include "app/remind.h"
#include "app/shell.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "platform/host_sdl.h"

int main(int argc, char** argv) {
  if (const auto status = orb::run_diary_command(argc, argv)) return *status;
  orb::announce_window_open();
  const auto sdl = orb::make_sdl_host();
  orb::set_host(sdl.get());
  try {
    return orb::orb_main();
  } catch (const orb::ProgramQuit&) {
    // The window was closed: everything is saved as it changes.
    orb::closegraph();
    return 0;
  }
}
