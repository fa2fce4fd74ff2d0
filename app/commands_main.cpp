// orb-commands: ORB's commands that open no window, run by `orb` with the
// arguments it was given (app/launch.h tells why they are apart).
#include <iostream>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "app/commands.h"
#include "app/launch.h"
#include "app/remind.h"
#include "platform/process.h"

namespace {

// Announces that ORB's window rings this folder's alarms until the window
// closes this program's standard input (or ends, which closes it too).
int hold_window_rings() {
  orb::announce_window_rings(true);
  orb::wait_for_input_end();
  orb::announce_window_rings(false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && args[0] == orb::launch::kHoldWindowRings) return hold_window_rings();
  const orb::cli::Parsed parsed = orb::cli::parse(args);
  if (!parsed.error.empty()) return orb::launch::usage_error(parsed.error);
  orb::cli::Request request = parsed.request;
  switch (request.command) {
    case orb::cli::Command::export_ics:
    case orb::cli::Command::import_ics:
    case orb::cli::Command::remind:
    case orb::cli::Command::sync:
    case orb::cli::Command::sync_setup:
      break;
    default:
      return orb::launch::usage_error(
          "orb-commands runs the commands without a window (--export-ics, --import-ics, "
          "--remind, --sync, --sync-setup); ORB itself is 'orb'");
  }
  if (!orb::launch::enter_folder(request)) return orb::launch::kUsageError;
  return orb::run_diary_command(request);
}
