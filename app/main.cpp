// ORB in a real window.
#include <unistd.h>

#include <cstddef>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "app/commands.h"
#include "app/remind.h"
#include "app/shell.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "platform/host_sdl.h"

// The window's icon, drawn by the build as square colour indices.
extern const unsigned char orb_asset_window_icon[];
extern const std::size_t orb_asset_window_icon_size;

namespace {

constexpr int kUsageError = 2;

orb::IndexedIcon window_icon() {
  int side = 0;
  while (static_cast<std::size_t>(side + 1) * static_cast<std::size_t>(side + 1) <=
         orb_asset_window_icon_size)
    ++side;
  return {side, orb_asset_window_icon};
}

int run_program() {
  orb::on_window_rings = orb::announce_window_rings;
  const auto sdl = orb::make_sdl_host(window_icon());
  orb::set_host(sdl.get());
  try {
    const int status = orb::orb_main();
    // The screen could not be opened: the program has said so in its own
    // words on standard output, without a line end; the back-end's reason
    // follows, on a line of its own where both go to one terminal.
    if (const std::string_view why = orb::host_failure(); status != 0 && !why.empty())
      std::cerr << (isatty(1) && isatty(2) ? "\n" : "") << "orb: " << why << "\n";
    return status;
  } catch (const orb::ProgramQuit&) {
    // The window was closed: everything is saved as it changes.
    orb::closegraph();
    return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const orb::cli::Parsed parsed = orb::cli::parse(args);
  if (!parsed.error.empty()) {
    std::cerr << "orb: " << parsed.error << "\nTry 'orb --help' for more information.\n";
    return kUsageError;
  }
  switch (parsed.request.command) {
    case orb::cli::Command::help:
      std::cout << orb::cli::help_text();
      return 0;
    case orb::cli::Command::version:
      std::cout << orb::cli::version_text();
      return 0;
    default:
      break;
  }
  orb::cli::Request request = parsed.request;
  orb::Failure why = orb::cli::anchor_paths(request);
  const std::string started_in = why ? "" : orb::cli::current_folder();
  if (!why) why = orb::cli::enter_data_folder(request);
  if (why) {
    std::cerr << "orb: " << *why << "\n";
    return kUsageError;
  }
  if (!request.folder_given) orb::cli::offer_to_move_files(started_in);
  return request.command == orb::cli::Command::run ? run_program()
                                                   : orb::run_diary_command(request);
}
