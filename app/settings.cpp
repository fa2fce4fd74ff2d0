/*
 * Loads, checks, edits and saves the settings, and shows the help. A record is converted to and
 * from a fixed byte layout, and a loaded one is accepted only if the checksum of its name matches;
 * otherwise the first-time wizard fills `ini` and it is saved. The options screen changes `ini` in
 * place, one button press at a time, and writes it out once on leaving. The help pages are
 * constant tables drawn one window after another.
 */
#include "app/settings.h"

#include <algorithm>
#include <string_view>

#include "app/desktop.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/keys.h"
#include "platform/recordfile.h"
#include "toolkit/winclass.h"

namespace orb {

// The wizard, the options screen and save_set all work on this one object. read_ini does not store
// a loaded record here itself, so its caller has to assign the result.
opts ini;

namespace {

// Three 16-bit fields fill bytes 0 to 5, the 15-byte name 6 to 20, the theme 21 and 22, the
// checksum 23 and 24, which makes 25. A change to kNameField moves both later offsets.
constexpr std::size_t kNameOffset = 6;
constexpr std::size_t kThemeOffset = 21;
constexpr std::size_t kCrcOffset = 23;

}  // namespace

std::array<std::uint8_t, kOptsBytes> encode_opts(const opts& record) {
  std::array<std::uint8_t, kOptsBytes> bytes{};
  put_int16(&bytes[0], record.start_graphic);
  put_int16(&bytes[2], record.end_graphic);
  put_int16(&bytes[4], record.rtc);
  // The whole field is copied, including what stands after the terminating zero, so decoding gives
  // back an equal record.
  std::transform(record.name.begin(), record.name.end(), bytes.begin() + kNameOffset,
                 [](char c) { return static_cast<std::uint8_t>(c); });
  put_int16(&bytes[kThemeOffset], record.theme);
  put_int16(&bytes[kCrcOffset], record.crc);
  return bytes;
}

// Converts without judging: any 25 bytes give a record. Checks on the content belong to
// checked_record.
opts decode_opts(std::span<const std::uint8_t, kOptsBytes> bytes) {
  opts record;
  record.start_graphic = get_int16(&bytes[0]);
  record.end_graphic = get_int16(&bytes[2]);
  record.rtc = get_int16(&bytes[4]);
  std::transform(bytes.begin() + kNameOffset, bytes.begin() + kNameOffset + kNameField,
                 record.name.begin(), [](std::uint8_t b) { return static_cast<char>(b); });
  record.theme = get_int16(&bytes[kThemeOffset]);
  record.crc = get_int16(&bytes[kCrcOffset]);
  return record;
}

int theme_index(int stored) { return stored >= 0 && stored <= 2 ? stored : 1; }

// Only the name is covered, so the toggles and the theme can change without a new checksum; a
// changed name needs one. "Ann" gives 65 + 110 + 110 = 285, times 3 = 855.
std::int16_t name_checksum(std::string_view name) {
  std::int16_t sum = 0;
  for (const char c : name) {
    if (c == '\0') break;
    // The cast to a signed byte gives the same sum whether plain char is signed or not: byte 0xE9
    // counts as -23 on either kind of platform.
    sum = static_cast<std::int16_t>(sum + static_cast<std::int8_t>(c));
  }
  return static_cast<std::int16_t>(sum * 3);
}

std::optional<opts> checked_record(std::span<const std::uint8_t> decoded) {
  // Bytes beyond the record are ignored, but first<kOptsBytes>() below needs at least that many.
  if (decoded.size() < kOptsBytes) return std::nullopt;
  const opts record = decode_opts(decoded.first<kOptsBytes>());
  const bool terminated =
      std::find(record.name.begin(), record.name.end(), '\0') != record.name.end();
  // The terminator is tested first, so text_of is called here only on a name that has one.
  if (!terminated || name_checksum(text_of(record.name)) != record.crc) return std::nullopt;
  return record;
}

namespace {

constexpr const char* kIniPath = "orb.ini";
// The record with every byte a pair: a longer file is no settings file.
constexpr std::size_t kMostStored = 2 * kOptsBytes;
constexpr std::string_view kCrcMessage =
    "CRC Check Failiure !!!\nORB.INI is corrupt. Please re-enter the data.";
// One place stays free for the terminating zero that checked_record insists on.
constexpr std::size_t kNameChars = kNameField - 1;

// Like a C string copy: the bytes after the new terminator keep what the
// field held before; every reader stops at the first zero.
void store_name(std::array<char, kNameField>& field, std::string_view typed) {
  // A longer name is cut: of 20 typed characters 14 are kept, and the zero goes to field[14], the
  // last place.
  const std::size_t n = std::min(typed.size(), kNameChars);
  std::copy_n(typed.begin(), n, field.begin());
  field[n] = '\0';
}

// Any non-zero flag counts as on, as in enabled_line: a stored 5 reads ENABLED and is toggled to
// 0, then to 1.
std::int16_t negated(std::int16_t flag) { return flag == 0 ? 1 : 0; }

std::string enabled_line(std::string_view label, std::int16_t flag) {
  return std::string(label) + (flag != 0 ? "ENABLED" : "DISABLED");
}

// The labels stand in the order of the buttons in choose_theme. A value out of range gets an empty
// label here, though theme_index paints it as scheme 1.
std::string_view theme_label(std::int16_t theme) {
  constexpr std::array<std::string_view, 3> labels = {"GREEN", "BLUE", "FIRE"};
  return theme >= 0 && theme <= 2 ? labels[static_cast<std::size_t>(theme)] : "";
}

void run_window(std::string_view title, std::span<const std::string_view> lines) {
  win notice;
  notice.stl(title);
  for (std::size_t i = 0; i < lines.size(); ++i) notice.stx(static_cast<int>(i) + 1, lines[i]);
  notice.draw();
}

void report_not_saved(const std::string& reason) {
  constexpr std::string_view kLead = "Your settings could not be saved to orb.ini:";
  // Kept in a named string because `lines` holds only views: the text has to live until run_window
  // returns.
  const std::string shown = failure_line(kLead, reason, kIniPath);
  const std::array<std::string_view, 5> lines = {
      kLead, shown, "", "They stay in force until you leave ORB.", "Hit a key to continue..."};
  run_window("Settings not saved", lines);
  // Closed: what comes next (the start-up logo, a screen) is painted on the
  // plain desktop, not around the notice.
  paint();
}

// Returns a copy of `ini` even when saving failed, so the program goes on with what was typed.
opts wizard_and_save() {
  fwiz();
  save_set();
  return ini;
}

}  // namespace

std::array<std::string, 5> option_lines(const opts& record) {
  return {enabled_line("(1) Startup Animation : ", record.start_graphic),
          enabled_line("(2) End Animations    : ", record.end_graphic),
          enabled_line("(3) Realtime Clock    : ", record.rtc),
          "Change User Name : " + std::string(text_of(record.name)),
          "Change Theme     : " + std::string(theme_label(record.theme))};
}

opts read_ini() {
  const std::optional<Bytes> stored = read_head(kIniPath, kMostStored);
  // With nothing read there is nothing to call corrupt, so the wizard starts without the message
  // below.
  if (!stored) return wizard_and_save();
  if (const std::optional<opts> record = checked_record(*stored)) return *record;
  cputs(kCrcMessage);
  // Takes the key that answers the message, so that it does not also act on the wizard's first
  // window.
  discard_keystroke();
  return wizard_and_save();
}

void fwiz() {
  const std::array<std::string_view, 5> lines = {
      "Preparing to run for the first time...",
      "Please enter your NAME :", "Hit a key to continue..", "",
      "You can change it later from the Options menu."};
  run_window("FIRST TIME WIZARD", lines);

  win_input ask;
  ask.sip("Name : ");
  ask.draw();  // Esc ends it too, with the text typed so far

  // Set only after both windows are done, so an exception out of either leaves `ini` as it was.
  // Since Change Name runs the wizard too, it also turns the animations and the clock back on and
  // returns the theme to BLUE.
  ini.start_graphic = 1;
  ini.end_graphic = 1;
  ini.rtc = 1;
  ini.theme = 1;
  store_name(ini.name, ask.getinput());
  // Must follow store_name and use the stored, possibly shortened name. A sum over the full typed
  // text would make read_ini reject the file at the next start.
  ini.crc = name_checksum(text_of(ini.name));
  paint();
}

void save_set() {
  const auto bytes = encode_opts(ini);
  if (const Failure error = replace_file(kIniPath, bytes)) report_not_saved(*error);
}

namespace {

// Values are the button numbers, from 1, in the order of `labels` in run_configuration; reordering
// one means reordering the other. 0 is left for leaving the dialog.
enum config_button { kStartToggle = 1, kEndToggle, kClockToggle, kChangeName, kChangeTheme, kHelp };

void choose_theme() {
  win_buttons dialog;
  dialog.stl("Choose a Theme : ");
  dialog.stx(1, "Please choose a theme to apply : ");
  dialog.sb(3);
  dialog.sbt(1, "GREEN");
  dialog.sbt(2, "BLUE");
  dialog.sbt(3, "FIRE");
  dialog.choice = 2;  // "BLUE" first, whatever the current theme
  dialog.draw();
  // Buttons count from 1 and themes from 0, so FIRE, button 3, is stored as 2. Any other choice
  // leaves the theme unchanged.
  if (dialog.choice >= 1 && dialog.choice <= 3)
    ini.theme = static_cast<std::int16_t>(dialog.choice - 1);
}

// Changes `ini` only in memory; options() saves it when the screen is left. A choice of 0 falls to
// the default and does nothing, after which the caller's loop ends.
void act_on(int choice) {
  switch (choice) {
    case kStartToggle:
      ini.start_graphic = negated(ini.start_graphic);
      break;
    case kEndToggle:
      ini.end_graphic = negated(ini.end_graphic);
      break;
    case kClockToggle:
      ini.rtc = negated(ini.rtc);
      break;
    case kChangeName:
      fwiz();
      break;
    case kChangeTheme:
      choose_theme();
      break;
    case kHelp:
      help();
      break;
    default:
      break;
  }
}

// The configuration dialog and what it leads to, until Esc or its close box.
void run_configuration() {
  win_buttons config;
  config.stl("ORB Configuration");
  config.stx(1, "ORB options : ");
  config.stx(8, "Esc : Save and Exit.");
  config.setresizeable(1);
  config.sb(6);
  const std::array<std::string_view, 6> labels = {"<<1>>",       "<<2>>",        "<<3>>",
                                                  "Change Name", "Change Theme", "ORB Help"};
  for (std::size_t i = 0; i < labels.size(); ++i) config.sbt(static_cast<int>(i) + 1, labels[i]);
  do {
    const std::array<std::string, 5> lines = option_lines(ini);
    for (std::size_t i = 0; i < lines.size(); ++i) config.stx(static_cast<int>(i) + 3, lines[i]);
    config.draw();
    act_on(config.choice);
  } while (config.choice != 0);
}

}  // namespace

void options() {
  try {
    run_configuration();
  } catch (const ProgramQuit&) {
    // The window was closed: the settings are kept as Esc would keep them.
    save_set();
    // Passed on so that closing the window still ends the program's screens. Swallowed here, it
    // would let options() return normally and main_screen would draw itself again.
    throw;
  }
  save_set();
}

namespace {

struct help_page {
  std::string_view title;
  std::array<std::string_view, 14> lines;  // by line number from 1; empty ones stay unset
};

constexpr std::array<help_page, 8> kHelpPages = {{
    {"ORB Help",
     {"ORB is a program that acts as your own personal secretary",
      "and mantains records of your appointments and schedules,",
      "displays a calendar and a clock, sets alarms and includes a",
      "calculator - All in a friendly Graphical Interface with",
      "the convenience of operating with a Mouse!", "", "", "", "Hit a key to continue..."}},
    {"ORB Help - Navigation",
     {"You can use both the mouse and the keyboard to navigate in the",
      "application. Just point and click on the buttons with a mouse",
      "or use the arrow keys on the keyboard to select the buttons.", "",
      "All dialoge boxes can be closed by clicking the cross at the",
      "top-right corner, which responds te same as pressing the Esc", "key on the keyboard.", "",
      "Hit a key to continue..."}},
    {"ORB Help - Functions",
     {"The main screen consists of the buttons for the various functions.", "",
      "1 . Diary - This option brings up the appointments manager.",
      "In the appointments manager screen you have the following options:",
      "Today`s-Lists all appointments scheduled for Today",
      "Show All displays all the appointments",
      "Pack old deletes all the appointments prior to Today", "Add New adds a new appointment",
      "Delete All deletes all the present and future appointments", "",
      "Whenever you set an appointment, An alarm is automatically sounded",
      "when the time arrives for that appointment.", "", "Hit a key to continue..."}},
    {"ORB Help - Functions",
     {"2. Calendar : This shows the calendar of the",
      "current month. The current date is also displayed.", "", "",
      "3. Clock : This window diplays the constantly updated time", "and the date.", "", "",
      "Hit a key to continue..."}},
    {"ORB Help - Functions",
     {"4. Calculator : This brings up a fully functional calculator",
      "which can add, subtract, multiply or divide two numbers."}},
    {"ORB Help - Functions",
     {"5. Options : Here you can change the various settings of the",
      "program. You can toggle the options of animations and desktop",
      "clock by clicking the buttons marked 1, 2 and 3.",
      "You can change the name by which the program addresses you.", "",
      "ORB has three vibrant colour schemes to make it look fancier",
      "and to reduce eye fatigue and boredom."}},
    {"Important notes..",
     {"Some Important notes : ", "Realtime desktop clock : The desktop clock may be disabled",
      "by the user but it must be turned on for the alarm to function.",
      "The ALARM will NOT work if it is disabled!",
      "The first time wizard : This wizard appears when you run",
      "ORB for the first time and stores your name. It is also ",
      "invoked when you change your name in options and it automatically",
      "enables the animations and realtime clock.",
      "Pack old and Delete all : These automatically delete your",
      "appointments and are not recoverable once removed,", "so use with caution."}},
    {"ORB Help - Files and keys",
     {"Your settings (orb.ini) and diary (ORB.DAT) are kept in the folder",
      "$XDG_DATA_HOME/orb (~/.local/share/orb); orb --data DIR uses DIR.",
      "F11 or Alt+Enter switches between a window and full screen.", "",
      "On the list pages: Up and Down choose a row, Delete deletes it,",
      "F2 changes it, F3 or / finds a name, u undoes the last delete or change.", "",
      "Dates are typed dd-mm-yy, dd/mm/yyyy, dd.mm.yyyy or yyyy-mm-dd,",
      "times hh-mm, hh:mm or h.mm. The calculator takes keys as well.", "",
      "From a terminal: orb --export-ics FILE, orb --import-ics FILE and",
      "orb --remind (reminders while ORB is closed); orb --help lists them.", "",
      "Hit a key to continue..."}},
}};

constexpr std::array<std::string_view, 10> kAboutLines = {
    "",
    "ORB was written by the V.A.D. team",
    "as a school project in Turbo C++,",
    "with a window toolkit of its own.",
    "",
    "It keeps your appointments, shows a",
    "calendar and a clock, sounds alarms",
    "and has a calculator, all worked with",
    "the mouse or the keyboard.",
    "Please read README.TXT file for more help."};

// Each page gets a window of its own, so no line of a longer page remains under a shorter one.
void show_page(const help_page& page) {
  win sheet;
  sheet.stl(page.title);
  for (std::size_t i = 0; i < page.lines.size(); ++i)
    if (!page.lines[i].empty()) sheet.stx(static_cast<int>(i) + 1, page.lines[i]);
  sheet.st(1);
  sheet.draw();
}

}  // namespace

// Pages come in table order, each drawn after the draw of the one before has returned. The About
// window's choice is not read, since its one button only closes it.
void help() {
  for (const help_page& page : kHelpPages) show_page(page);
  win_buttons about;
  about.stl("About ORB ... ");
  for (std::size_t i = 0; i < kAboutLines.size(); ++i)
    about.stx(static_cast<int>(i) + 1, kAboutLines[i]);
  about.sb(1);
  about.sbt(1, "OK");
  about.draw();
}

}  // namespace orb
