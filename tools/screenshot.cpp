// Runs ORB, or one screen of it, on the headless host from a short script and
// saves pictures where the script asks. For documentation and for looking at
// screens without a display.
//
//   orb_screenshot SCRIPT [SCREEN]
//
// SCREEN, when given, overrides the one the script names (the whole program
// when neither does).
//
// Script lines (one command each, '#' starts a comment):
//   screen NAME                the screen to run
//   scratch                    run in a fresh temporary folder, removed at the
//                              end; shots still go where named from the folder
//                              the tool was started in. Without it the run uses
//                              the current folder and the files it holds.
//   settings START END RTC THEME NAME
//                              the settings of the run, written to orb.ini
//                              before it starts (flags 0 or 1, theme 0..2)
//   time YYYY-MM-DD HH:MM:SS   the wall clock at the start
//   key N | key C (one character) | key Enter | key Esc | key Backspace
//   keys TEXT                  one key per character
//   ext N | ext Up|Down|Left|Right
//   click X Y [HOLD_MS] | press X Y | release X Y | move X Y
//   wait MS
//   shot FILE.png              save the screen as it is at this point
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "app/desktools.h"
#include "app/desktop.h"
#include "app/diary.h"
#include "app/settings.h"
#include "app/shell.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/png.h"
#include "platform/recordfile.h"
#include "tests/scratch_folder.h"

namespace {

using orb::HeadlessHost;

const std::map<std::string, int> kKeyNames = {{"Enter", orb::key::kEnter},
                                              {"Esc", orb::key::kEsc},
                                              {"Backspace", orb::key::kBackspace},
                                              {"Space", ' '}};
const std::map<std::string, int> kScanNames = {{"Up", orb::key::kUp},
                                               {"Left", orb::key::kLeft},
                                               {"Right", orb::key::kRight},
                                               {"Down", orb::key::kDown}};

// A name from `names`, a single character, or a number.
int key_code(const std::string& word, const std::map<std::string, int>& names) {
  const auto named = names.find(word);
  if (named != names.end()) return named->second;
  if (word.size() == 1 && !std::isdigit(static_cast<unsigned char>(word[0]))) return word[0];
  return std::stoi(word);
}

orb::LocalTime parse_time(std::istringstream& in) {
  orb::LocalTime t;
  char dash, colon;
  in >> t.year >> dash >> t.month >> dash >> t.day >> t.hour >> colon >> t.minute >> colon >>
      t.second;
  return t;
}

// What a script asks for before its run starts.
struct Setup {
  std::string screen = "program";
  bool scratch = false;
  std::optional<orb::opts> settings;
};

std::optional<orb::opts> parse_settings(std::istringstream& in) {
  int start = 0, end = 0, rtc = 0, theme = 0;
  std::string name;
  if (!(in >> start >> end >> rtc >> theme) || !std::getline(in >> std::ws, name)) return {};
  if (name.size() >= orb::kNameField) return {};
  orb::opts record;
  record.start_graphic = static_cast<std::int16_t>(start);
  record.end_graphic = static_cast<std::int16_t>(end);
  record.rtc = static_cast<std::int16_t>(rtc);
  record.theme = static_cast<std::int16_t>(theme);
  std::copy(name.begin(), name.end(), record.name.begin());
  record.crc = orb::name_checksum(name);
  return record;
}

// Adds one script line to the host or the set-up; false if the line is not
// understood.
bool add_step(HeadlessHost& h, Setup& setup, const std::string& line) {
  std::istringstream in(line);
  std::string command;
  if (!(in >> command) || command[0] == '#') return true;
  int x = 0, y = 0, n = 0;
  std::string word;
  if (command == "screen" && in >> word) {
    setup.screen = word;
  } else if (command == "scratch") {
    setup.scratch = true;
  } else if (command == "settings") {
    setup.settings = parse_settings(in);
    return setup.settings.has_value();
  } else if (command == "time") {
    h.set_local_time(parse_time(in));
  } else if (command == "key" && in >> word) {
    h.key(static_cast<std::uint8_t>(key_code(word, kKeyNames)));
  } else if (command == "keys") {
    std::getline(in >> std::ws, word);
    h.keys(word);
  } else if (command == "ext" && in >> word) {
    h.ext(static_cast<std::uint8_t>(key_code(word, kScanNames)));
  } else if (command == "click" && in >> x >> y) {
    h.click(x, y, in >> n ? n : 100);
  } else if (command == "press" && in >> x >> y) {
    h.press(x, y);
  } else if (command == "release" && in >> x >> y) {
    h.release(x, y);
  } else if (command == "move" && in >> x >> y) {
    h.move(x, y);
  } else if (command == "wait" && in >> n) {
    h.wait(n);
  } else if (command == "shot" && in >> word) {
    // Named from the folder the tool was started in, wherever the run goes.
    const std::string path = std::filesystem::absolute(word).string();
    h.then([path] {
      if (!orb::write_png(orb::screen(), path)) std::cerr << "cannot write " << path << "\n";
    });
  } else {
    return false;
  }
  return true;
}

const std::map<std::string, std::function<void()>>& screens() {
  static const std::map<std::string, std::function<void()>> table = {
      {"program", [] { orb::orb_main(); }},
      {"clock", orb::showtime},
      {"calendar", orb::calendar},
      {"calculator", orb::calculator},
      {"options", orb::options},
      {"help", orb::help},
      {"diary", orb::diary},
      {"main",
       [] {
         orb::paint();
         orb::main_screen();
       }},
      {"animation",
       [] {
         orb::star s;
         orb::startup_animation(s);
       }},
      // The closing rain over the desktop, held for a key so it can be seen.
      {"rain",
       [] {
         orb::paint();
         orb::star().rain();
         orb::getch();
       }},
  };
  return table;
}

// Puts the settings in force and in orb.ini, where the whole program reads
// them; false when the file cannot be written.
bool install_settings(const orb::opts& settings) {
  orb::ini = settings;
  if (const orb::Failure error = orb::replace_file("orb.ini", orb::encode_opts(settings))) {
    std::cerr << "cannot write orb.ini: " << *error << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: orb_screenshot SCRIPT [SCREEN]\n";
    return 2;
  }
  std::ifstream script(argv[1]);
  if (!script) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  HeadlessHost& h = orb::use_headless_host();
  Setup setup;
  std::string line;
  for (int number = 1; std::getline(script, line); ++number) {
    bool understood = false;
    try {
      understood = add_step(h, setup, line);
    } catch (const std::exception&) {
      // A number that does not parse: reported below like any other line.
    }
    if (!understood) {
      std::cerr << argv[1] << ":" << number << ": cannot understand: " << line << "\n";
      return 2;
    }
  }
  const std::string screen_name = argc == 3 ? argv[2] : setup.screen;
  const auto screen = screens().find(screen_name);
  if (screen == screens().end()) {
    std::cerr << "unknown screen " << screen_name << "\n";
    return 2;
  }
  std::optional<orb::ScratchFolder> scratch;
  try {
    if (setup.scratch) scratch.emplace("orb_shot");
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  if (setup.settings && !install_settings(*setup.settings)) return 1;
  if (screen_name != "program") {
    int gd = orb::DETECT, gm = 0;
    orb::initgraph(gd, gm, "");
  }
  try {
    screen->second();
  } catch (const orb::ScriptExhausted&) {
    // The script ended while the screen waited for more: the normal end.
  }
  return 0;
}
