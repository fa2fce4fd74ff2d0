// What the two programs behind ORB's command line share: `orb`, the window,
// and `orb-commands`, beside it, which runs the commands that open no window
// (the iCalendar files and the reminders) with the libraries only they need,
// so that the window never loads them. `orb` hands such a command to
// `orb-commands` with the same arguments.
#pragma once

#include <cstdlib>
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

// The sync's settings file: $XDG_CONFIG_HOME/orb/sync.conf when that is an
// absolute path (a relative one does not count, by the desktop's rules for
// it), else ~/.config/orb/sync.conf; empty when neither gives a folder (no
// HOME). A sync is set up when the file exists. Here, not with the sync's
// code, so that the window can ask without loading the libraries the sync
// needs.
inline std::string sync_settings_path(const char* xdg_config_home, const char* home) {
  if (xdg_config_home != nullptr && xdg_config_home[0] == '/')
    return std::string(xdg_config_home) + "/orb/sync.conf";
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/orb/sync.conf";
  return {};
}

inline std::string sync_settings_path() {
  return sync_settings_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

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
