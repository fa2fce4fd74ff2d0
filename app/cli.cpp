#include "app/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "orb_version.h"

namespace orb::cli {

namespace {

// One row for each option: adding an option is a row here and, where it
// runs something new, a case where the program acts on the request.
struct Option {
  std::string_view name;
  std::string_view argument;  // shown in the help; empty when it takes none
  std::string_view help;      // '\n' starts a continuation line
  void (*apply)(Request& request, std::string_view argument);
};

constexpr Option kOptions[] = {
    {"--data", "DIR", "keep the files in the folder DIR, made if missing",
     [](Request& r, std::string_view dir) {
       r.folder = Folder::named;
       r.folder_name = dir;
     }},
    {"--desktop-folder", "",
     "keep the files in ORB's desktop folder, $XDG_DATA_HOME/orb\n"
     "(~/.local/share/orb by default), made if missing;\n"
     "the menu entry starts ORB with this",
     [](Request& r, std::string_view) { r.folder = Folder::desktop; }},
    {"--help", "", "show this help and exit",
     [](Request& r, std::string_view) { r.command = Command::help; }},
    {"--version", "", "show the version and exit",
     [](Request& r, std::string_view) { r.command = Command::version; }},
};

const Option* find_option(std::string_view name) {
  for (const Option& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Makes every missing folder along `path`, private to the user as the
// desktop's data folders are meant to be. False with errno set on failure.
bool make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string failure(std::string_view what, const std::string& path) {
  return std::string(what) + " the data folder " + quoted(path) + ": " + std::strerror(errno);
}

}  // namespace

Parsed parse(const std::vector<std::string_view>& args) {
  Parsed out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      out.error = "unexpected argument " + quoted(arg);
      return out;
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const Option* option = find_option(name);
    if (option == nullptr) {
      out.error = "unknown option " + quoted(name);
      return out;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      if (option->argument.empty()) {
        out.error = "option " + quoted(name) + " takes no value";
        return out;
      }
      value = arg.substr(equals + 1);
    } else if (!option->argument.empty()) {
      if (i + 1 == args.size()) {
        out.error = "option " + quoted(name) + " needs " + std::string(option->argument);
        return out;
      }
      value = args[++i];
    }
    if (!option->argument.empty() && value.empty()) {
      out.error = "option " + quoted(name) + " needs a non-empty " + std::string(option->argument);
      return out;
    }
    option->apply(out.request, value);
  }
  return out;
}

std::string help_text() {
  std::size_t width = 0;
  for (const Option& option : kOptions)
    width = std::max(width, option.name.size() + 1 + option.argument.size());
  width += 2;

  std::string text =
      "Usage: orb [OPTION]...\n"
      "ORB, a personal organiser: a diary of appointments with an alarm, a calendar,\n"
      "a clock and a calculator, in a window of its own.\n"
      "\n"
      "Options:\n";
  for (const Option& option : kOptions) {
    std::string left = "  " + std::string(option.name);
    if (!option.argument.empty()) left += " " + std::string(option.argument);
    left.resize(width + 2, ' ');
    std::string_view help = option.help;
    for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
      text += left + std::string(help.substr(0, end)) + "\n";
      left.assign(width + 2, ' ');
      help.remove_prefix(end + 1);
    }
    text += left + std::string(help) + "\n";
  }
  text +=
      "\n"
      "Files: orb.ini (the settings) and ORB.DAT (the diary), in the current folder\n"
      "unless an option above names another.\n"
      "\n"
      "Exit status: 0 when ORB ends normally, 1 when it cannot open its window,\n"
      "2 for a wrong command line or a data folder that cannot be used.\n";
  return text;
}

std::string version_text() { return "ORB " + std::string(kVersion) + "\n"; }

std::string desktop_folder(const char* xdg_data_home, const char* home) {
  // A relative XDG_DATA_HOME does not count, by the desktop's rules for it.
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/')
    return std::string(xdg_data_home) + "/orb";
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/orb";
  return {};
}

bool enter_data_folder(const Request& request, std::string& why) {
  std::string path;
  switch (request.folder) {
    case Folder::current:
      return true;
    case Folder::named:
      path = request.folder_name;
      break;
    case Folder::desktop:
      path = desktop_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
      if (path.empty()) {
        why = "cannot find the desktop's data folder: neither XDG_DATA_HOME nor HOME is set";
        return false;
      }
      break;
  }
  if (::chdir(path.c_str()) == 0) return true;
  if (errno != ENOENT) {
    why = failure("cannot enter", path);
    return false;
  }
  if (!make_folders(path)) {
    why = failure("cannot make", path);
    return false;
  }
  if (::chdir(path.c_str()) != 0) {
    why = failure("cannot enter", path);
    return false;
  }
  return true;
}

}  // namespace orb::cli
