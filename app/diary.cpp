#include "app/diary.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

#include "app/desktop.h"
#include "app/settings.h"
#include "platform/arith.h"

namespace orb {

// ------------------------------------------------------- typed input ---

namespace {

// Reads numbers as "%d-%d-%d" does, separated by any one of `separators`:
// the one after the first number must stand between all of them.
bool scan_separated(std::string_view text, std::span<std::int16_t> out, std::span<int> digits,
                    std::string_view separators) {
  std::size_t at = 0;
  char separator = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k > 0) {
      if (at >= text.size()) return false;
      if (k == 1) separator = text[at];
      if (text[at] != separator || separators.find(separator) == std::string_view::npos)
        return false;
      ++at;
    }
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    long long value = 0;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || value < 0) return false;  // no digits, a second sign, too long
    value = negative ? -value : value;
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
      return false;
    }
    out[k] = to16(static_cast<int>(value));
    if (k < digits.size()) digits[k] = static_cast<int>(end - first);
    at += static_cast<std::size_t>(end - first);
  }
  return true;
}

}  // namespace

bool scan_dashed(std::string_view text, std::span<std::int16_t> out, std::span<int> digits) {
  return scan_separated(text, out, digits, "-");
}

std::optional<diary_date> typed_date(std::string_view text) {
  std::array<std::int16_t, 3> fields{};
  std::array<int, 3> digits{};
  if (!scan_separated(text, fields, digits, "-/.")) return std::nullopt;
  // A first number of four digits is a year, as in 2026-12-31: no day has
  // that many, so no text read day first before is read otherwise now.
  const bool year_first = digits[0] == 4 && fields[0] >= 1000;
  if (year_first) std::swap(fields[0], fields[2]);
  if (!year_first && digits[2] <= 2 && fields[2] >= 0) fields[2] = to16(2000 + fields[2]);
  if (validate_date(fields[0], fields[1], fields[2]) != 0) return std::nullopt;
  return diary_date{fields[0], fields[1], fields[2]};
}

std::optional<hm> typed_time(std::string_view text) {
  std::array<std::int16_t, 2> fields{};
  if (!scan_separated(text, fields, {}, "-:.") || fields[0] < 0 || fields[1] < 0)
    return std::nullopt;
  return hm{fields[0], fields[1]};
}

int meridiem_hour(int hour, bool pm) {
  if (pm) return hour == 12 ? 12 : hour + 12;
  return hour == 12 ? 0 : hour;
}

hm reduce_time(int hour, int minute) {
  return {to16(hour >= 24 ? hour % 24 : hour), to16(minute >= 60 ? minute % 60 : minute)};
}

// ---------------------------------------------------------- the screens ---

namespace {

constexpr std::size_t kNameColumn = 23;
constexpr int kFirstRow = 3;  // the window line of a page's first row

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

std::string list_header() {
  return "     Name" + repeated(' ', 18) + "\xBA Date" + repeated(' ', 6) + "\xBA Time";
}

std::string list_rule() {
  return repeated('\xCD', 27) + "\xCA" + repeated('\xCD', 11) + "\xCA" + repeated('\xCD', 17);
}

constexpr int kDialogTheme = 1;  // the questions keep the toolkit's own scheme

int user_theme() { return theme_index(ini.theme); }

// A listing row is built in room for its longest parts, each copied by a
// copy of a size fixed at compile time, the row then growing by the part's
// own length (a copy of a length known only at run time is one the compiler
// turns into a byte loop); the row's text keeps what fits a line.
constexpr std::size_t kIntChars = 11;  // "-2147483648"
constexpr std::array<char, kNameColumn> kBlanks = [] {
  std::array<char, kNameColumn> blanks{};
  blanks.fill(' ');
  return blanks;
}();
// The serial's digits, " |   ", the name's field, the blanks, "| ", five
// numbers with "-", "-", "  ", " Hrs " and " min." between and after them.
constexpr std::size_t kRowRoom =
    kIntChars + 1 + 5 + kAppoNameField + kBlanks.size() + 2 + 5 * kIntChars + 1 + 1 + 2 + 5 + 5;
// After the row, room for a line's worth of zeros.
using RowRoom = std::array<char, kRowRoom + kListLine>;

template <std::size_t N>
[[gnu::always_inline]] inline char* put(char* out, const char (&literal)[N]) {
  std::memcpy(out, literal, N - 1);
  return out + N - 1;
}

// The first `n` characters of `field`, copied with the whole field.
template <std::size_t N>
[[gnu::always_inline]] inline char* put(char* out, const std::array<char, N>& field,
                                        std::size_t n) {
  std::memcpy(out, field.data(), N);
  return out + std::min(n, N);
}

// Any number, the long way (kept out of line, so that put() stays small).
[[gnu::noinline]] char* put_any(char* out, int number) {
  return std::to_chars(out, out + kIntChars, number).ptr;
}

// "00" to "99", each number's two digits.
constexpr std::array<char, 200> kPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t k = 0; k < 100; ++k) {
    pairs[2 * k] = static_cast<char>('0' + k / 10);
    pairs[2 * k + 1] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

// 0 to 99 as a row shows them: their digits and how many there are.
struct ShortNumber {
  std::array<char, 2> digits;
  std::size_t length;
};
constexpr std::array<ShortNumber, 100> kShortNumbers = [] {
  std::array<ShortNumber, 100> numbers{};
  for (std::size_t k = 0; k < 100; ++k) {
    numbers[k].length = k < 10 ? 1 : 2;
    numbers[k].digits = k < 10 ? std::array<char, 2>{static_cast<char>('0' + k), ' '}
                               : std::array<char, 2>{kPairs[2 * k], kPairs[2 * k + 1]};
  }
  return numbers;
}();

// Days, months, hours and minutes by a look-up (their count of digits
// changes from one record to the next), and years of four digits.
[[gnu::always_inline]] inline char* put(char* out, int number) {
  if (number >= 0 && number < 100) [[likely]] {
    const ShortNumber& shown = kShortNumbers[static_cast<std::size_t>(number)];
    std::memcpy(out, shown.digits.data(), 2);
    return out + shown.length;
  }
  if (number < 1000 || number > 9999) [[unlikely]]
    return put_any(out, number);
  std::memcpy(out, kPairs.data() + 2 * (number / 100), 2);
  std::memcpy(out + 2, kPairs.data() + 2 * (number % 100), 2);
  return out + 4;
}

// A row's serial number as text, counted on a row at a time without being
// converted again.
class Serial {
 public:
  explicit Serial(int first) : length_(put_any(digits_.data(), first) - digits_.data()) {}
  void next() {  // of a positive number
    std::ptrdiff_t at = length_;
    while (at > 0 && digits_[static_cast<std::size_t>(at - 1)] == '9')
      digits_[static_cast<std::size_t>(--at)] = '0';
    if (at > 0) {
      ++digits_[static_cast<std::size_t>(at - 1)];
      return;
    }
    std::copy_backward(digits_.begin(), digits_.begin() + length_, digits_.begin() + length_ + 1);
    digits_[0] = '1';
    ++length_;
  }
  char* put(char* out) const { return ::orb::put(out, digits_, static_cast<std::size_t>(length_)); }

 private:
  std::array<char, kIntChars + 1> digits_{};
  std::ptrdiff_t length_;
};

// The listing row of `record`, written in `room`.
[[gnu::always_inline]] inline std::string_view list_row_text(RowRoom& room, const Serial& serial,
                                                             const appo& record) {
  const void* name_end = std::memchr(record.name.data(), 0, record.name.size());  // its length
  const std::size_t name =
      name_end ? static_cast<std::size_t>(static_cast<const char*>(name_end) - record.name.data())
               : record.name.size();
  char* out = serial.put(room.data());
  out = put(out, " |   ");
  out = put(out, record.name, name);
  out = put(out, kBlanks, kNameColumn - std::min(kNameColumn, name));
  out = put(out, "| ");
  out = put(out, record.dd);
  out = put(out, "-");
  out = put(out, record.mm);
  out = put(out, "-");
  out = put(out, record.yy);
  out = put(out, "  ");
  out = put(out, record.h);
  out = put(out, " Hrs ");
  out = put(out, record.m);
  out = put(out, " min.");
  return {room.data(), std::min(static_cast<std::size_t>(out - room.data()), kListLine - 1)};
}

// The row of `record` in `room` as a line of text ending in zeros, to be
// copied whole (kListLine bytes); its length.
std::size_t build_row(RowRoom& room, const Serial& serial, const appo& record) {
  const std::string_view text = list_row_text(room, serial, record);
  std::memset(room.data() + text.size(), 0, kListLine);
  return text.size();
}

}  // namespace

ListLine list_row(int serial, const appo& record) {
  RowRoom room;
  build_row(room, Serial(serial), record);
  ListLine line;
  std::memcpy(line.data(), room.data(), kListLine);
  return line;
}

Failure list_pages(int c, const std::function<void(const list_page&)>& on_page) {
  listed_appointments listed;
  // A diary that cannot be read is not shown as an empty one.
  if (Failure unreadable = list_by_date(c == 1 ? std::nullopt : std::optional(today()), listed))
    return unreadable;
  for (std::size_t first = 0; first < listed.size() || first == 0; first += kPageRows)
    on_page(page_of(listed, first));
  return std::nullopt;
}

list_page page_of(const listed_appointments& listed, std::size_t first) {
  list_page page;
  page.count = first < listed.size() ? std::min(kPageRows, listed.size() - first) : 0;
  for (std::size_t k = 0; k < page.count; ++k) page.rows[k] = listed.shown(first + k);
  page.first_serial = static_cast<int>(first) + 1;
  return page;
}

Failure list_appointments(int c, win_buttons& window, const std::function<void()>& show_page) {
  window.st(1);
  window.settheme(user_theme());
  window.stl(c == 1 ? "Show All Appointments" : "Show Today`s Appointments");
  window.sb(1);
  window.sbt(1, "Continue..");
  window.stx(1, list_header());
  window.stx(2, list_rule());
  return list_pages(c, [&](const list_page& page) {
    // Every row is built before any is copied into its line: a copy that
    // read a row just written, in pieces, would wait for the pieces to land.
    std::array<RowRoom, kPageRows> rooms;
    std::array<std::size_t, kPageRows> lengths{};
    Serial serial(page.first_serial);
    for (std::size_t k = 0; k < page.count; ++k, serial.next())
      lengths[k] = build_row(rooms[k], serial, page.rows[k]);
    for (std::size_t k = 0; k < kPageRows; ++k) {
      const int line = kFirstRow + static_cast<int>(k);
      if (k < page.count) {
        std::memcpy(window.text[static_cast<std::size_t>(line - 1)].data(), rooms[k].data(),
                    kListLine);
        window.fit(line, lengths[k]);
      } else {
        window.stx(line, "");
      }
    }
    if (page.first_serial == 1 && page.count == 0) window.stx(4, " NO APPOINTMENTS ");
    show_page();
  });
}

namespace {

// A plain window that waits until the user dismisses it.
void tell(std::string_view title, NumberedLines lines) {
  win notice;
  notice.stl(title);
  set_lines(notice, lines);
  notice.draw();
}

// A failure window on the diary: what did not happen, and why, in a line
// that fits the screen.
void tell_failure(std::string_view title, std::string_view lead, std::string_view failure) {
  tell(title, {{2, lead}, {3, failure_line(lead, failure, kDiaryPath)}});
}

// What the user typed, or nothing when Esc left the dialog.
std::optional<std::string> ask(std::string_view prompt) {
  win_input dialog;
  dialog.sip(prompt);
  dialog.draw();
  if (dialog.cancelled) return std::nullopt;
  return std::string(dialog.getinput());
}

// A button dialog with button 1 selected; the user's pick, 0 for Esc.
int ask_choice(int scheme, std::string_view title, NumberedLines lines,
               std::initializer_list<std::string_view> buttons) {
  win_buttons dialog;
  dialog.settheme(scheme);
  dialog.stl(title);
  set_lines(dialog, lines);
  dialog.sb(static_cast<int>(buttons.size()));
  int k = 1;
  for (const std::string_view label : buttons) dialog.sbt(k++, label);
  dialog.draw();
  return dialog.choice;
}

// The forms the date and the time dialogs read, for a text they refused.
constexpr std::string_view kDateForms = "Forms: dd-mm-yy, dd/mm/yyyy, dd.mm.yyyy, yyyy-mm-dd";
constexpr std::string_view kTimeForms = "Forms: hh-mm, hh:mm, h.mm";

// Each question of a new appointment below gives nothing when the user
// leaves it with Esc or the close box.
std::optional<diary_date> ask_typed_date() {
  for (;;) {
    const std::optional<std::string> typed = ask("Date (dd-mm-yy)");
    if (!typed) return std::nullopt;
    if (const std::optional<diary_date> date = typed_date(*typed)) return date;
    tell("INVALID INPUT", {{3, "Please re-enter the date."}, {5, kDateForms}});
  }
}

std::optional<diary_date> ask_date() {
  switch (ask_choice(user_theme(), "Choose date...", {{1, "Please choose the date :"}},
                     {"Today", "Tommorrow", "Other"})) {
    case 1:
      return today();
    case 2:
      return tomorrow(today());
    case 3:
      return ask_typed_date();
    default:
      return std::nullopt;
  }
}

// True for P.M.
std::optional<bool> afternoon() {
  const int choice = ask_choice(kDialogTheme, "AM or PM ?", {}, {"A.M.", "P.M."});
  if (choice == 0) return std::nullopt;
  return choice == 2;
}

std::optional<hm> ask_time() {
  for (;;) {
    const std::optional<std::string> text = ask("Time (hh-mm)");
    if (!text) return std::nullopt;
    if (const std::optional<hm> typed = typed_time(*text)) {
      if (typed->hrs > 12) return reduce_time(typed->hrs, typed->min);
      const std::optional<bool> pm = afternoon();
      if (!pm) return std::nullopt;
      return reduce_time(meridiem_hour(typed->hrs, *pm), typed->min);
    }
    tell("INVALID INPUT", {{3, "Please re-enter the time."}, {5, kTimeForms}});
  }
}

}  // namespace

void appointment::addapp() {
  const std::optional<std::string> name = ask("Name");
  if (!name) return;
  const std::optional<diary_date> date = ask_date();
  if (!date) return;
  const std::optional<hm> at = ask_time();
  if (!at) return;
  appo record;
  set_text(record.name, *name);
  record.dd = date->dd;
  record.mm = date->mm;
  record.yy = date->yy;
  record.h = at->hrs;
  record.m = at->min;
  const Failure not_saved = append_appo(record);
  if (not_saved) tell_failure("NOT SAVED", "The appointment was not saved:", *not_saved);
  rearm_alarm();
  // Saved, but the diary it went to cannot be read back: no alarm is armed,
  // and the user learns why (a failed save has said so already).
  if (!not_saved && the_alarm.unread)
    tell_failure("NO ALARM", "The alarm could not read the appointments:", *the_alarm.unread);
}

void appointment::show(int c) {
  win_buttons page;
  if (const Failure error = list_appointments(c, page, [&page] { page.draw(); }))
    tell_failure("NOT READ", "The appointments could not be read:", *error);
}

void appointment::pack() {
  const int choice = ask_choice(kDialogTheme, "Are You Sure ??",
                                {{2, "Are you sure you want to delete all the"},
                                 {3, "old Appointments scheduled for yesterday and earlier?"}},
                                {"YES-Delete", "NO-Return"});
  if (choice != 1) return;
  // A failure leaves the old file whole; the user learns that nothing went.
  if (const Failure error = pack_diary(today())) {
    tell_failure("NOT PACKED", "The old appointments were not deleted:", *error);
  }
}

void appointment::del() {
  const int choice = ask_choice(kDialogTheme, "Delete Confirmation",
                                {{3, "Are you sure you want to"}, {4, "delete all the entries ??"}},
                                {"NO-Return", "YES-Delete"});
  if (choice == 2) {
    // A delete that did not happen must not look done.
    if (const Failure error = delete_diary())
      tell_failure("NOT DELETED", "The appointments were not deleted:", *error);
  }
  // No alarm once the diary is gone; the same one when it was kept.
  rearm_alarm();
}

void appointment::menu() {
  paint();
  win_buttons screen;
  screen.settheme(user_theme());
  screen.st(1);
  screen.stl("Appointments/Tasks-Scheduler");
  set_lines(screen, {{2, "ORB Appointment Manager."},
                     {4, "Select Today`s to list all appointments scheduled for Today"},
                     {5, "Select Show All to display all the appointments"},
                     {6, "Select Pack old to delete all appointments prior to Today"},
                     {7, "Select Add New to add a new appointment"},
                     {8, "Select Delete All to delete all the present and future"},
                     {9, "appointments"},
                     {14, "Please Choose...."}});
  screen.sb(6);
  constexpr std::array<std::string_view, 6> kLabels = {"Today`s", "Show All",   "Pack Old",
                                                       "Add New", "Delete All", "EXIT"};
  for (std::size_t k = 0; k < kLabels.size(); ++k) screen.sbt(static_cast<int>(k) + 1, kLabels[k]);
  for (;;) {
    screen.draw();
    switch (screen.choice) {
      case 1:
        show(2);
        break;
      case 2:
        show(1);
        break;
      case 3:
        pack();
        break;
      case 4:
        addapp();
        break;
      case 5:
        del();
        break;
      default:
        return;
    }
  }
}

void diary() {
  appointment manager;
  manager.menu();
}

}  // namespace orb
