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

enum class Command { run, help, version, export_ics, import_ics, remind };

// Where the files live: the current folder (as ORB always did), a folder
// named on the command line, or the desktop's folder for ORB.
enum class Folder { current, named, desktop };

struct Request {
  Command command = Command::run;
  Folder folder = Folder::current;
  std::string folder_name;                 // with Folder::named
  std::optional<std::string> export_file;  // with Command::export_ics; none: standard output
  ImportOptions import;                    // with Command::import_ics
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

}  // namespace orb::cli
