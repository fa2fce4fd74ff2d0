/*
 * Turns the command line into a Request, and gets the folder that holds the program's files ready
 * for use. parse looks up each option in the table kOptions, works out its value and lets the
 * row's apply function store it; help_text is built from the same table, so the two cannot drift
 * apart. Problems come back as text for the user rather than as exceptions. The order of calls
 * matters, because the folder functions share the process's current folder: anchor_paths has to
 * run while that is still the folder ORB was started in, enter_data_folder then changes it, and
 * offer_to_move_files relies on the data folder being current.
 */
#include "app/cli.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "app/appointments.h"
#include "orb_version.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace orb::cli {

namespace {

// One row for each option: adding an option is a row here and, where it
// runs something new, a case where the program acts on the request. An
// argument in brackets may be left out.
struct Option {
  // Written with its dashes, since parse compares it with the argument as typed, up to any '='.
  std::string_view name;
  std::string_view argument;  // shown in the help; empty when it takes none
  std::string_view help;      // '\n' starts a continuation line
  // Applies the option; the reason when its argument is no good.
  std::string (*apply)(Request& request, std::string_view argument);
};

// The number of the digits of `text` from `at`, `count` of them.
std::int16_t digits_at(std::string_view text, std::size_t at, std::size_t count) {
  // The caller has already checked that these are digits and that the text is long enough, so the
  // result of from_chars is not looked at. Four digits give at most 9999, which fits the 16 bits.
  std::int16_t number = 0;
  std::from_chars(text.data() + at, text.data() + at + count, number);
  return number;
}

// A day written YYYY-MM-DD that exists.
std::optional<diary_date> parse_day(std::string_view text) {
  // The shape is checked first, so that digits_at meets nothing but digits: "2025-2-3" fails on
  // its length and "2025/02/03" on its fifth character. "2025-02-30" has the right shape and is
  // left to real_appointment.
  constexpr std::string_view kShape = "dddd-dd-dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[k])) != 0;
    // Where the shape has 'd' the text must have a digit; elsewhere it must have the dash.
    if (kShape[k] == 'd' ? !digit : text[k] != '-') return std::nullopt;
  }
  const std::array<std::int16_t, 3> parts = {digits_at(text, 0, 4), digits_at(text, 5, 2),
                                             digits_at(text, 8, 2)};
  appo probe;
  probe.yy = parts[0];
  probe.mm = parts[1];
  probe.dd = parts[2];
  if (!real_appointment(probe)) return std::nullopt;
  return diary_date{parts[2], parts[1], parts[0]};
}

std::string set_day(std::optional<diary_date>& day, std::string_view text) {
  // An empty string means success, as for every apply function; a day that cannot be read leaves
  // `day` empty and gives the reason.
  day = parse_day(text);
  return day ? "" : "'" + std::string(text) + "' is no day written YYYY-MM-DD";
}

std::string set_command(Request& r, Command command) {
  // Command::run stands for no command given yet, so a second command is refused whatever the
  // first was: "--remind --sync" stops here.
  if (r.command != Command::run) return "give one command at a time";
  r.command = command;
  return {};
}

std::string set_folder(Request& r, Folder folder, std::string_view name) {
  // --data and --desktop-folder share this flag, so giving both is refused too; the check for
  // repeats in parse would catch only the same option twice.
  if (r.folder_given) return "give one data folder";
  r.folder = folder;
  r.folder_given = true;
  r.folder_name = name;
  return {};
}

// Minutes of warning before an appointment: a whole number up to a day.
std::string set_minutes(int& minutes, std::string_view text) {
  int value = 0;
  // The limit of four characters keeps std::stoi far from overflow. A sign is not a digit, so "-5"
  // and "+5" are refused; "00015" is refused for its length, while "2000" passes here and fails
  // the range check below.
  const bool digits =
      !text.empty() && text.size() <= 4 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) value = std::stoi(std::string(text));
  if (!digits || value > kMaxMinutesBefore)
    return "'" + std::string(text) + "' is no number of minutes from 0 to " +
           std::to_string(kMaxMinutesBefore);
  minutes = value;
  return {};
}

constexpr Option kOptions[] = {
    {"--data", "DIR",
     "keep the files in the folder DIR, made if missing\n"
     "(--data . for the folder ORB is started in)",
     [](Request& r, std::string_view dir) { return set_folder(r, Folder::named, dir); }},
    {"--desktop-folder", "",
     "keep the files in $XDG_DATA_HOME/orb, which is what ORB\n"
     "does without --data (kept for older menu entries)",
     [](Request& r, std::string_view) { return set_folder(r, Folder::desktop, ""); }},
    {"--export-ics", "[FILE]",
     "write every appointment as an iCalendar event to FILE,\n"
     "or to standard output",
     [](Request& r, std::string_view file) {
       if (!file.empty()) r.export_file = std::string(file);
       return set_command(r, Command::export_ics);
     }},
    {"--import-ics", "FILE",
     "add the events of an iCalendar file to the diary, all\n"
     "or none; repeats expanded",
     [](Request& r, std::string_view file) {
       r.import.file = file;
       return set_command(r, Command::import_ics);
     }},
    {"--from", "YYYY-MM-DD", "with --import-ics: the first day taken (default today)",
     [](Request& r, std::string_view day) { return set_day(r.import.from, day); }},
    {"--until", "YYYY-MM-DD",
     "with --import-ics: the last day taken (default a year\n"
     "from the first)",
     [](Request& r, std::string_view day) { return set_day(r.import.until, day); }},
    {"--all-day", "",
     "with --import-ics: import all-day events at 00:00\n"
     "instead of skipping them",
     [](Request& r, std::string_view) {
       r.import.all_day = true;
       return std::string();
     }},
    {"--remind", "",
     "show a desktop notification at each appointment while\n"
     "ORB's window is closed; one per diary",
     [](Request& r, std::string_view) { return set_command(r, Command::remind); }},
    {"--before", "MINUTES",
     "with --remind: also notify MINUTES minutes ahead\n"
     "(0 to 1440; default 0, none)",
     [](Request& r, std::string_view minutes) { return set_minutes(r.remind_before, minutes); }},
    {"--sync", "",
     "bring the diary and the CalDAV calendar set up with\n"
     "--sync-setup to the same appointments, both ways",
     [](Request& r, std::string_view) { return set_command(r, Command::sync); }},
    {"--yes", "",
     "with --sync: also delete on the server what \"Delete All\"\n"
     "or more than 10 deletions would",
     [](Request& r, std::string_view) {
       r.sync.yes = true;
       return std::string();
     }},
    {"--sync-setup", "URL USER",
     "set up --sync with the calendar at URL (or one found\n"
     "from a server's URL) and the user name USER",
     [](Request& r, std::string_view both) {
       // parse joins the two arguments with one line end and refuses any inside them, so the first
       // one found is the boundary. Without it `gap` would be npos, `gap + 1` would wrap to 0, and
       // both fields would receive the whole text.
       const std::size_t gap = both.find('\n');
       r.sync.url = both.substr(0, gap);
       r.sync.user = both.substr(gap + 1);
       return set_command(r, Command::sync_setup);
     }},
    {"--password-command", "COMMAND",
     "with --sync-setup: the command that prints the\n"
     "password (default: the password in ~/.netrc)",
     [](Request& r, std::string_view command) {
       r.sync.password_command = std::string(command);
       return std::string();
     }},
    {"--ca-file", "FILE",
     "with --sync-setup: trust the certificates in FILE\n"
     "(a server with a certificate of its own)",
     [](Request& r, std::string_view file) {
       r.sync.ca_file = std::string(file);
       return std::string();
     }},
    {"--help", "", "show this help and exit (also -h)",
     [](Request& r, std::string_view) { return set_command(r, Command::help); }},
    {"--version", "", "show the version and exit",
     [](Request& r, std::string_view) { return set_command(r, Command::version); }},
};

// The label shown in the help also decides how parse reads the option: a leading '[' makes the
// argument optional.
bool optional_argument(const Option& option) { return option.argument.starts_with('['); }
// An option such as "URL USER" takes two arguments, handed on as one text
// with a line end between them (neither may hold one).
bool two_arguments(const Option& option) {
  // A space anywhere in the label counts, so a new option with a single argument needs a label
  // without one.
  return option.argument.find(' ') != std::string_view::npos;
}

// The import's own options make sense only with an import, in order.
std::string check_import(const Request& r) {
  // Runs once all options are read, so their order on the command line does not matter: "--from
  // 2025-01-01 --import-ics FILE" is as good as the reverse. "--before 0" passes without --remind,
  // since 0 is also the default.
  const ImportOptions& i = r.import;
  if ((i.from || i.until || i.all_day) && r.command != Command::import_ics)
    return "--from, --until and --all-day go with --import-ics";
  if (i.from && i.until && !not_before(*i.until, *i.from)) return "--until comes before --from";
  if (r.remind_before > 0 && r.command != Command::remind) return "--before goes with --remind";
  if (r.sync.yes && r.command != Command::sync) return "--yes goes with --sync";
  if ((r.sync.password_command || r.sync.ca_file) && r.command != Command::sync_setup)
    return "--password-command and --ca-file go with --sync-setup";
  return {};
}

const Option* find_option(std::string_view name) {
  // Names must match in full; abbreviations are not accepted. The pointer is into the constant
  // table and stays valid for the whole run.
  for (const Option& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string failure(std::string_view what, const std::string& path) {
  // Reads errno, so it must be called straight after the call that failed.
  return std::string(what) + " the data folder " + quoted(path) + ": " + std::strerror(errno);
}

}  // namespace

// Stops at the first problem and returns with `error` set; the request then holds just what was
// read up to there. An empty `error` means the whole line was accepted.
Parsed parse(const std::vector<std::string_view>& args) {
  Parsed out;
  std::vector<std::string_view> given;
  std::string joined;  // the two arguments of an option that takes two
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Replaced before anything else looks at it, so "-h --help" counts as one option given twice.
    const std::string_view arg = args[i] == "-h" ? "--help" : args[i];
    if (!arg.starts_with("--")) {
      out.error = "unexpected argument " + quoted(arg);
      return out;
    }
    // The first '=' splits name from value, so "--data=a=b" names the folder "a=b". With no '=',
    // substr up to npos takes the whole argument.
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const Option* option = find_option(name);
    if (option == nullptr) {
      out.error = "unknown option " + quoted(name);
      return out;
    }
    if (std::find(given.begin(), given.end(), option->name) != given.end()) {
      out.error = "option " + quoted(name) + " is given twice";
      return out;
    }
    given.push_back(option->name);
    std::string_view value;
    if (equals != std::string_view::npos) {
      // The presence of '=' decides, not what follows it: "--help=" is refused as well.
      if (option->argument.empty() || two_arguments(*option)) {
        out.error = "option " + quoted(name) +
                    (option->argument.empty() ? " takes no value"
                                              : " takes " + std::string(option->argument) +
                                                    " as two arguments, without '='");
        return out;
      }
      value = arg.substr(equals + 1);
    } else if (optional_argument(*option)) {
      // The next argument is taken unless it starts with "--", which leaves "--export-ics --data
      // DIR" writing to standard output. A file whose name starts that way can still be given
      // after '='.
      if (i + 1 < args.size() && !args[i + 1].starts_with("--")) value = args[++i];
    } else if (two_arguments(*option)) {
      // Both arguments must be there: with "--sync-setup URL" alone, i is 0 and the size is 2, so
      // i + 2 is already past the end.
      if (i + 2 >= args.size() || args[i + 1].empty() || args[i + 2].empty()) {
        out.error = "option " + quoted(name) + " needs " + std::string(option->argument);
        return out;
      }
      if (args[i + 1].find('\n') != std::string_view::npos ||
          args[i + 2].find('\n') != std::string_view::npos) {
        out.error = "option " + quoted(name) + " takes no line end in its arguments";
        return out;
      }
      // `value` is only a view, so the text it points to lives in `joined`, declared outside the
      // loop, until apply has used it.
      joined = std::string(args[i + 1]) + "\n" + std::string(args[i + 2]);
      value = joined;
      i += 2;
    } else if (!option->argument.empty()) {
      if (i + 1 == args.size()) {
        out.error = "option " + quoted(name) + " needs " + std::string(option->argument);
        return out;
      }
      // A required argument is taken whatever it starts with; the increment keeps the loop from
      // reading it again as an option.
      value = args[++i];
    }
    // Catches both "--data=" and an empty argument after "--data". An optional argument may be
    // empty: "--export-ics=" means the same as "--export-ics".
    if (!option->argument.empty() && !optional_argument(*option) && value.empty()) {
      out.error = "option " + quoted(name) + " needs a non-empty " + std::string(option->argument);
      return out;
    }
    out.error = option->apply(out.request, value);
    if (!out.error.empty()) return out;
  }
  out.error = check_import(out.request);
  return out;
}

std::string help_text() {
  std::size_t width = 0;
  // The widest left column sets the width for all: "--password-command COMMAND" is 18 + 1 + 7 = 26
  // characters, 28 with the gap. The indent of two added below makes every help text start after
  // 30 characters.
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
    // Each pass prints the help up to a line end, then blanks the left column, so that
    // continuation lines align under the first. The last piece, or the only one, is printed after
    // the loop.
    for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
      text += left + std::string(help.substr(0, end)) + "\n";
      left.assign(width + 2, ' ');
      help.remove_prefix(end + 1);
    }
    text += left + std::string(help) + "\n";
  }
  text +=
      "\n"
      "Files: orb.ini (the settings) and ORB.DAT (the diary), in $XDG_DATA_HOME/orb\n"
      "(~/.local/share/orb by default) however ORB is started, unless --data names\n"
      "another folder.\n"
      "\n"
      "Exit status: 0 when ORB ends normally, 1 when it cannot open its window,\n"
      "2 for a wrong command line or a data folder that cannot be used. The diary\n"
      "commands: 0 when done (a second --remind on the same diary too), 1 when the\n"
      "diary, the file written or the reminders' lock cannot be used, 2 when the file\n"
      "to import cannot be read, is not iCalendar or is damaged (the diary is then\n"
      "left as it was). --sync: 0 when done (a second sync of the same diary too),\n"
      "1 when it failed (the reason on standard error; nothing is lost), 2 when no\n"
      "sync is set up. --sync-setup: 0 when the settings are written, 1 when the\n"
      "server could not be used, 2 for bad input or no password found.\n";
  return text;
}

// Makes the relative file names absolute, since the current folder changes once the data folder is
// entered: "out.ics" given in /tmp becomes "/tmp/out.ics". The folder from --data is left as it
// is, because it is entered from the starting folder anyway. Empty names stay empty.
Failure anchor_paths(Request& request) {
  const std::string here = current_folder();
  if (here.empty()) return std::string("cannot name the current folder: ") + std::strerror(errno);
  const auto anchor = [&](std::string& path) {
    if (!path.empty() && path[0] != '/') path = here + "/" + path;
  };
  if (request.export_file) anchor(*request.export_file);
  anchor(request.import.file);
  if (request.sync.ca_file) anchor(*request.sync.ca_file);
  return std::nullopt;
}

std::string version_text() { return "ORB " + std::string(kVersion) + "\n"; }

// Takes the two variables' values, null when unset, instead of reading the environment itself. An
// empty XDG_DATA_HOME falls through to HOME like a relative one; an empty result means neither was
// of use.
std::string desktop_folder(const char* xdg_data_home, const char* home) {
  // A relative XDG_DATA_HOME does not count, by the desktop's rules for it.
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/')
    return std::string(xdg_data_home) + "/orb";
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/orb";
  return {};
}

Failure enter_data_folder(const Request& request) {
  std::string path;
  switch (request.folder) {
    case Folder::named:
      path = request.folder_name;
      break;
    case Folder::desktop:
      path = desktop_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
      if (path.empty())
        return "cannot find the desktop's data folder: neither XDG_DATA_HOME nor HOME is set";
      break;
  }
  if (enter_folder(path)) return std::nullopt;
  // Only a missing folder is made. Any other reason, such as lacking permission, is reported as it
  // stands. Each errno is read before the next call can change it.
  if (errno != ENOENT) return failure("cannot enter", path);
  if (!make_folders(path)) return failure("cannot make", path);
  if (!enter_folder(path)) return failure("cannot enter", path);
  return std::nullopt;
}

namespace {

constexpr std::array<const char*, 2> kDataFiles = {"orb.ini", kDiaryPath};
// The folders whose files the user was asked about once, one a line.
constexpr const char* kOfferedList = ".orb-offered";

bool same_folder(const std::string& a, const std::string& b) {
  // Compares the folders' identities instead of their spelling. The test of `x` is needed because
  // two empty optionals compare equal, which would make two folders without an id look the same.
  const std::optional<FileId> x = file_id(a);
  return x && x == file_id(b);
}

// The path as one word for a shell, whatever it holds.
std::string shell_word(const std::string& path) {
  // Nothing is special to the shell inside single quotes except the quote itself, which is written
  // by closing the quotes, adding an escaped quote and opening them again: it's becomes 'it'\''s'.
  std::string word = "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

bool offered_before(const std::string& folder) {
  // When there is no list yet, the first getline fails and the answer is no.
  std::ifstream list(kOfferedList);
  for (std::string line; std::getline(list, line);)
    if (line == folder) return true;
  return false;
}

// Moves the files into the current folder, never over a file of the same
// name that came meanwhile; the first reason it could not.
Failure move_files(const std::string& from, const std::vector<std::string>& names) {
  // Stops at the first failure; files moved before it stay in the new folder.
  for (const std::string& name : names) {
    if (!move_without_replacing(from + "/" + name, name))
      return "cannot move " + quoted(from + "/" + name) + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

}  // namespace

// `before` is the folder whose files may be left over, and the data folder must already be the
// current one. Nothing is said when the two are the same, when either is unknown, or when the
// question was asked before.
void offer_to_move_files(const std::string& before) {
  const std::string data = current_folder();
  if (before.empty() || data.empty() || same_folder(before, ".")) return;
  std::vector<std::string> found;
  for (const char* name : kDataFiles) {
    if (name_exists(name)) return;  // the data folder is in use: nothing to offer
    if (name_exists(before + "/" + name)) found.emplace_back(name);
  }
  if (found.empty() || offered_before(before)) return;
  // Relies on kDataFiles having two names, so that one or two were found here; a third name there
  // needs a change here.
  const std::string names = found.size() == 2 ? found[0] + " and " + found[1] : found[0];
  const std::string keep = "orb --data " + shell_word(before);
  // Without a terminal for both the question and the answer, asking could block or go unseen, so a
  // notice is printed instead. The folder is not put on the list, so the question is still asked
  // at a later start from a terminal.
  if (!is_terminal(StandardStream::input) || !is_terminal(StandardStream::error)) {
    std::cerr << "orb: " << before << " holds " << names << " from before; ORB keeps its files in "
              << data << " (start it as " << keep << " to use those)\n";
    return;
  }
  std::cerr << "ORB keeps its files in " << data << " now, however it is started.\n"
            << "This folder, " << before << ", holds " << names << " from before.\n"
            << "Move them there? [y/N] " << std::flush;
  std::string answer;
  // At the end of input the answer stays empty, which counts as no.
  std::getline(std::cin, answer);
  if (answer == "y" || answer == "Y" || answer == "yes") {
    const Failure why = move_files(before, found);
    // No entry in the list is needed after a move: the data folder now holds the files, so the
    // check at the top of the next start returns early.
    if (!why) {
      std::cerr << "Moved " << names << " to " << data << ".\n";
      return;
    }
    std::cerr << "orb: " << *why << "\n";
  }
  std::cerr << "To use the files in " << before << ", start ORB as: " << keep << "\n";
  // Reached after a no and after a failed move alike, so the question is not repeated for this
  // folder in either case. Append mode keeps the folders already listed.
  std::ofstream(kOfferedList, std::ios::app) << before << "\n";
}

}  // namespace orb::cli
