// ORB in a real window; the commands that open no window are handed to
// orb-commands beside it (app/launch.h).
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/appointments.h"
#include "app/autosync.h"
#include "app/cli.h"
#include "app/launch.h"
#include "app/shell.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "platform/host_sdl.h"
#include "platform/process.h"

// The window's icon, drawn by the build as square colour indices.
extern const unsigned char orb_asset_window_icon[];
extern const std::size_t orb_asset_window_icon_size;

namespace {

// orb-commands beside this program; none when its folder cannot be named.
std::optional<std::string> commands_program() {
  return orb::program_beside_this(orb::launch::kCommandsProgram);
}

// Runs a command that opens no window: orb-commands takes this program's
// place with the same arguments.
int run_commands(char** argv) {
  const std::optional<std::string> program = commands_program();
  if (!program) {
    std::cerr << "orb: cannot find the folder of this program: " << std::strerror(errno) << "\n";
    return 1;
  }
  argv[0] = const_cast<char*>(program->c_str());
  orb::run_instead(*program, argv);
  std::cerr << "orb: cannot run " << *program << ": " << std::strerror(errno) << "\n";
  return 1;
}

// Tells reminder processes on this folder's diary whether the window rings
// its alarms: while it does, an orb-commands started for it holds the
// announcement, until the window closes the pipe that is its standard input
// or ends. The code that holds it lives with the reminders and their
// libraries, which the window does not load.
void announce_window_rings(bool rings) {
  static orb::InputPipe to_holder;
  orb::reap_ended_children();
  if (!rings) to_holder.close();
  if (!rings || to_holder.is_open()) return;
  const std::optional<std::string> program = commands_program();
  if (!program) return;
  if (const int failed =
          to_holder.start(*program, {*program, std::string(orb::launch::kHoldWindowRings)}))
    std::cerr << "orb: cannot run " << *program << ": " << std::strerror(failed) << "\n";
}

orb::IndexedIcon window_icon() {
  int side = 0;
  while (static_cast<std::size_t>(side + 1) * static_cast<std::size_t>(side + 1) <=
         orb_asset_window_icon_size)
    ++side;
  return {side, orb_asset_window_icon};
}

int run_program() {
  orb::on_window_rings = announce_window_rings;
  // After each save, a sync by orb-commands in the background, once one is set up.
  if (const std::optional<std::string> program = commands_program())
    orb::sync_from_window(*program);
  const auto sdl = orb::make_sdl_host(window_icon());
  orb::set_host(sdl.get());
  try {
    const int status = orb::orb_main();
    // The screen could not be opened: the program has said so in its own
    // words on standard output, without a line end; the back-end's reason
    // follows, on a line of its own where both go to one terminal.
    if (const std::string_view why = orb::host_failure(); status != 0 && !why.empty())
      std::cerr << (orb::is_terminal(orb::StandardStream::output) &&
                            orb::is_terminal(orb::StandardStream::error)
                        ? "\n"
                        : "")
                << "orb: " << why << "\n";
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
  if (!parsed.error.empty()) return orb::launch::usage_error(parsed.error);
  orb::cli::Request request = parsed.request;
  switch (request.command) {
    case orb::cli::Command::help:
      std::cout << orb::cli::help_text();
      return 0;
    case orb::cli::Command::version:
      std::cout << orb::cli::version_text();
      return 0;
    case orb::cli::Command::run:
      if (!orb::launch::enter_folder(request)) return orb::launch::kUsageError;
      return run_program();
    default:
      return argc > 0 ? run_commands(argv) : orb::launch::kUsageError;
  }
}
