// What the two programs behind ORB's command line share: `orb`, the window,
// and `orb-commands`, beside it, which runs the commands that open no window
// (the iCalendar files and the reminders) with the libraries only they need,
// so that the window never loads them. `orb` hands such a command to
// `orb-commands` with the same arguments.
#pragma once

#include <iostream>
#include <string>

#include "app/cli.h"
#include "platform/folders.h"

namespace orb::launch {

inline constexpr int kUsageError = 2;
// The name of the program beside `orb`, and its argument that holds the
// window's announcement that it rings the diary's alarms for as long as its
// standard input stays open.
inline constexpr const char* kCommandsProgram = "orb-commands";
inline constexpr std::string_view kHoldWindowRings = "--hold-window-rings";

inline int usage_error(const std::string& error) {
  std::cerr << "orb: " << error << "\nTry 'orb --help' for more information.\n";
  return kUsageError;
}

// Names the request's files from the current folder and enters its data
// folder, offering once to move ORB files found where it was started when no
// folder was named; false, said on standard error, when that cannot be done.
inline bool enter_folder(cli::Request& request) {
  Failure why = cli::anchor_paths(request);
  const std::string started_in = why ? "" : current_folder();
  if (!why) why = cli::enter_data_folder(request);
  if (why) {
    std::cerr << "orb: " << *why << "\n";
    return false;
  }
  if (!request.folder_given) cli::offer_to_move_files(started_in);
  return true;
}

}  // namespace orb::launch
