// The command line: what the user asked for, read from a table of options,
// and the data folder the program works in.
// docs/ARCHITECTURE.md, "Beside the window", tells what runs from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ical.h"
#include "platform/failure.h"

namespace orb::cli {

enum class Command { run, help, version, export_ics, import_ics, remind, sync, sync_setup };

// Where the files live: ORB's own folder, $XDG_DATA_HOME/orb, however ORB
// is started, or a folder named on the command line.
enum class Folder { desktop, named };

// The longest warning `--before` gives: a day.
inline constexpr int kMaxMinutesBefore = 1440;

// What `--sync` and `--sync-setup` are given.
struct SyncOptions {
  bool yes = false;                             // --yes: deletions on the server may go
  std::string url, user;                        // --sync-setup URL USER
  std::optional<std::string> password_command;  // --password-command: prints the password
  std::optional<std::string> ca_file;           // --ca-file: certificates to trust
};

struct Request {
  Command command = Command::run;
  Folder folder = Folder::desktop;
  bool folder_given = false;               // named by an option, not taken by default
  std::string folder_name;                 // with Folder::named
  int remind_before = 0;                   // with Command::remind: minutes of warning, 0 none
  std::optional<std::string> export_file;  // with Command::export_ics; none: standard output
  ImportOptions import;                    // with Command::import_ics
  SyncOptions sync;                        // with Command::sync and Command::sync_setup
};

struct Parsed {
  Request request;
  std::string error;  // empty when the command line is good
};

// Reads the arguments after the program's name.
Parsed parse(const std::vector<std::string_view>& args);

// The text of `orb --help` and `orb --version`.
std::string help_text();
std::string version_text();

// $XDG_DATA_HOME/orb when that is an absolute path, else ~/.local/share/orb.
// Empty when neither gives a folder (no HOME).
std::string desktop_folder(const char* xdg_data_home, const char* home);

// Names the files given on the command line from the current folder, so that
// they still mean what was typed once the program works in its data folder.
Failure anchor_paths(Request& request);

// Makes the request's folder (and its parents) if missing and makes it the
// current folder, so that the files' relative names land there; the reason
// when the folder cannot be made or entered.
Failure enter_data_folder(const Request& request);

// Where `before` (the folder ORB was started in) holds ORB's files and the
// data folder, now the current one, holds none: says so, and on a terminal
// offers once to move them, or tells the option that keeps using them.
void offer_to_move_files(const std::string& before);

}  // namespace orb::cli
