#include "app/diary.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

#include "app/desktop.h"
#include "app/settings.h"
#include "platform/arith.h"
#include "platform/codepage.h"
#include "platform/graphics.h"
#include "platform/keys.h"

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
// converted again. A number of up to eight digits is counted on in one word
// of its characters, kept and copied whole: a digit written alone and read
// back with its neighbours would hold the row up until the write landed.
class Serial {
 public:
  explicit Serial(int first) : number_(first) {
    if (first < 0 || first > 99'999'999) return;
    std::array<char, kIntChars + 1> text{};
    length_ = static_cast<int>(put_any(text.data(), first) - text.data());
    std::memcpy(&word_, text.data(), sizeof word_);
    in_word_ = true;
  }
  void next() {  // of a number below the largest int
    ++number_;
    if (!in_word_) return;
    for (int at = length_ - 1; at >= 0; --at) {
      const int shift = kLittle ? 8 * at : 56 - 8 * at;
      if ((word_ >> shift & 0xFF) != '9') {
        word_ += std::uint64_t{1} << shift;
        return;
      }
      word_ -= std::uint64_t{9} << shift;  // '9' becomes '0'
    }
    // All nines: one digit more, a 1 in front.
    in_word_ = length_ < 8;
    word_ = kLittle ? word_ << 8 | '1' : word_ >> 8 | std::uint64_t{'1'} << 56;
    ++length_;
  }
  char* put(char* out) const {
    if (!in_word_) return put_any(out, number_);
    std::memcpy(out, &word_, sizeof word_);
    return out + length_;
  }

 private:
  static constexpr bool kLittle = std::endian::native == std::endian::little;
  int number_;
  std::uint64_t word_ = 0;  // the characters in the order of memory
  int length_ = 0;
  bool in_word_ = false;
};

using Fields = listed_appointments::Fields;

// Writes the rows of a listing one after another, each in a room of its
// own. Rows come in the order of their dates, so most share the date of the
// row before: its text ("| dd-mm-yyyy  ") is kept and copied whole.
class RowWriter {
 public:
  explicit RowWriter(int first_serial) : serial_(first_serial) { keep_day({}); }

  // The next row (the first, or the one after the last one written) in
  // `room` as a line of text ending in zeros, to be copied whole (kListLine
  // bytes): the serial number, the name (its `length` characters at `name`,
  // which a whole field's bytes follow) and the date and time. Returns the
  // row's length, at most a line's.
  std::size_t write(RowRoom& room, const char* name, std::size_t length, const Fields& date) {
    if (written_) serial_.next();
    written_ = true;
    char* out = serial_.put(room.data());
    out = put(out, " |   ");
    std::memcpy(out, name, kAppoNameField);
    out += std::min(length, kAppoNameField);
    out = put(out, kBlanks, kNameColumn - std::min(kNameColumn, length));
    if (date[0] != day_[0] || date[1] != day_[1] || date[2] != day_[2]) keep_day(date);
    out = put(out, day_text_, day_length_);
    out = put(out, date[3]);
    out = put(out, " Hrs ");
    out = put(out, date[4]);
    out = put(out, " min.");
    const std::size_t shown = std::min(static_cast<std::size_t>(out - room.data()), kListLine - 1);
    std::memset(room.data() + shown, 0, kListLine);
    return shown;
  }

 private:
  void keep_day(const Fields& date) {
    day_ = {date[0], date[1], date[2]};
    char* out = put(day_text_.data(), "| ");
    out = put(out, date[2]);
    out = put(out, "-");
    out = put(out, date[1]);
    out = put(out, "-");
    out = put(out, date[0]);
    out = put(out, "  ");
    day_length_ = static_cast<std::size_t>(out - day_text_.data());
  }

  Serial serial_;
  bool written_ = false;
  std::array<std::int16_t, 3> day_{};  // year, month and day of the text kept
  std::array<char, 2 + 3 * kIntChars + 2 + 2> day_text_{};
  std::size_t day_length_ = 0;
};

}  // namespace

ListLine list_row(int serial, const appo& record) {
  RowRoom room;
  RowWriter writer(serial);
  const void* name_end = std::memchr(record.name.data(), 0, record.name.size());
  const std::size_t length =
      name_end ? static_cast<std::size_t>(static_cast<const char*>(name_end) - record.name.data())
               : record.name.size();
  writer.write(room, record.name.data(), length,
               {record.yy, record.mm, record.dd, record.h, record.m});
  ListLine line;
  std::memcpy(line.data(), room.data(), kListLine);
  return line;
}

namespace {

// The rows a list page picks from: the listing, or those of its rows whose
// names hold a text looked for.
struct list_view {
  listed_appointments listed;
  std::optional<std::vector<std::size_t>> found;  // rows of the order shown
  std::size_t size() const { return found ? found->size() : listed.size(); }
  std::size_t row(std::size_t k) const { return found ? (*found)[k] : k; }
};

Failure read_view(int c, list_view& view) {
  view.found.reset();
  return list_by_date(c == 1 ? std::nullopt : std::optional(today()), view.listed);
}

void set_up_listing(int c, win_buttons& window) {
  window.st(1);
  window.settheme(user_theme());
  window.stl(c == 1 ? "Show All Appointments" : "Show Today`s Appointments");
  window.sb(1);
  window.sbt(1, "Continue..");
  window.stx(1, list_header());
  window.stx(2, list_rule());
}

// Writes the page of `view` whose first row is the `first`-th (from 0) into
// the window's lines, each row straight from the listing's packed name and
// date, by `writer`, whose next row is the page's first (one writer serves a
// listing shown page after page); returns how many rows it shows.
std::size_t put_page(win_buttons& window, const list_view& view, std::size_t first,
                     RowWriter& writer) {
  const std::size_t count = first < view.size() ? std::min(kPageRows, view.size() - first) : 0;
  // Every row is built before any is copied into its line: a copy that
  // read a row just written, in pieces, would wait for the pieces to land.
  std::array<RowRoom, kPageRows> rooms;
  std::array<std::size_t, kPageRows> lengths{};
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t row = view.row(first + k);
    const std::string_view name = view.listed.name(row);
    lengths[k] = writer.write(rooms[k], name.data(), name.size(), view.listed.fields(row));
  }
  // The names of the pages to come lie anywhere in memory (the file is in
  // the order they were added): asked for a few pages ahead, they are there
  // when their page comes.
  constexpr std::size_t kAhead = 4 * kPageRows;
  const std::size_t ahead_end = std::min(first + kAhead + kPageRows, view.size());
  for (std::size_t k = first + kAhead; k < ahead_end; ++k) view.listed.prefetch(view.row(k));
  for (std::size_t k = 0; k < count; ++k)
    std::memcpy(window.text[kFirstRow - 1 + k].data(), rooms[k].data(), kListLine);
  // Making room for the longest row and the last makes room for them all.
  if (count > 0)
    window.fit(kFirstRow + static_cast<int>(count) - 1,
               *std::max_element(lengths.begin(), lengths.begin() + count));
  for (std::size_t k = count; k < kPageRows; ++k) window.stx(kFirstRow + static_cast<int>(k), "");
  if (first == 0 && count == 0) window.stx(4, " NO APPOINTMENTS ");
  return count;
}

std::size_t put_page(win_buttons& window, const list_view& view, std::size_t first) {
  RowWriter writer(static_cast<int>(first) + 1);
  return put_page(window, view, first, writer);
}

}  // namespace

Failure list_appointments(int c, win_buttons& window, const std::function<void()>& show_page) {
  set_up_listing(c, window);
  list_view view;
  // A diary that cannot be read is not shown as an empty one.
  if (Failure unreadable = read_view(c, view)) return unreadable;
  RowWriter writer(1);
  for (std::size_t first = 0; first < view.size() || first == 0; first += kPageRows) {
    put_page(window, view, first, writer);
    show_page();
  }
  return std::nullopt;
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

// What the user typed, or nothing when Esc left the dialog. A question of
// a change names the value it had, `now`, which Enter alone keeps.
std::optional<std::string> ask(std::string_view prompt, std::string_view now = {}) {
  win_input dialog;
  dialog.sip(prompt);
  if (!now.empty())
    set_lines(dialog, {{8, "Now: " + std::string(now)}, {9, "Enter alone keeps it."}});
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

std::string date_text(diary_date date) {
  return std::to_string(date.dd) + "-" + std::to_string(date.mm) + "-" + std::to_string(date.yy);
}

std::string time_text(hm time) { return std::to_string(time.hrs) + "-" + std::to_string(time.min); }

// Each question of an appointment below gives nothing when the user leaves
// it with Esc or the close box. Changing one, each offers its value `now`.
std::optional<diary_date> ask_typed_date(std::optional<diary_date> now) {
  for (;;) {
    const std::optional<std::string> typed = ask("Date (dd-mm-yy)", now ? date_text(*now) : "");
    if (!typed) return std::nullopt;
    if (now && typed->empty()) return now;
    if (const std::optional<diary_date> date = typed_date(*typed)) return date;
    tell("INVALID INPUT", {{3, "Please re-enter the date."}, {5, kDateForms}});
  }
}

std::optional<diary_date> ask_date(std::optional<diary_date> now = {}) {
  const int choice =
      now ? ask_choice(user_theme(), "Choose date...",
                       {{1, "Please choose the date :"}, {3, "Now: " + date_text(*now)}},
                       {"Today", "Tommorrow", "Other", "Unchanged"})
          : ask_choice(user_theme(), "Choose date...", {{1, "Please choose the date :"}},
                       {"Today", "Tommorrow", "Other"});
  switch (choice) {
    case 1:
      return today();
    case 2:
      return tomorrow(today());
    case 3:
      return ask_typed_date(now);
    case 4:
      return now;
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

std::optional<hm> ask_time(std::optional<hm> now = {}) {
  for (;;) {
    const std::optional<std::string> text = ask("Time (hh-mm)", now ? time_text(*now) : "");
    if (!text) return std::nullopt;
    if (now && text->empty()) return now;
    if (const std::optional<hm> typed = typed_time(*text)) {
      if (typed->hrs > 12) return reduce_time(typed->hrs, typed->min);
      const std::optional<bool> pm = afternoon();
      if (!pm) return std::nullopt;
      return reduce_time(meridiem_hour(typed->hrs, *pm), typed->min);
    }
    tell("INVALID INPUT", {{3, "Please re-enter the time."}, {5, kTimeForms}});
  }
}

// The questions of "Add New" for an appointment, `old` offered when one is
// changed; nothing when the user left one of them.
std::optional<appo> ask_appointment(const std::optional<appo>& old) {
  const std::optional<std::string> name = ask("Name", old ? text_of(old->name) : "");
  if (!name) return std::nullopt;
  const std::optional<diary_date> date =
      ask_date(old ? std::optional(diary_date{old->dd, old->mm, old->yy}) : std::nullopt);
  if (!date) return std::nullopt;
  const std::optional<hm> at = ask_time(old ? std::optional(hm{old->h, old->m}) : std::nullopt);
  if (!at) return std::nullopt;
  appo record;
  if (old && name->empty()) {
    record.name = old->name;
  } else {
    set_text(record.name, *name);
  }
  record.dd = date->dd;
  record.mm = date->mm;
  record.yy = date->yy;
  record.h = at->hrs;
  record.m = at->min;
  return record;
}

// What the user asked for on a list page.
enum class list_ask { next_page, down, up, page_down, page_up, row, erase, change, find, undo };

// The keys of a list page, named on it once one of them was used.
constexpr std::string_view kListKeys =
    "Up/Down: choose  Del: delete  F2: change  F3 or /: find  u: undo";
constexpr int kKeysLine = 13;

// A list page: the button dialog of the listing, which also takes the keys
// that choose, delete, change and find appointments, and a click on a row.
// Until one is used, every key and click does what the listing's does.
class list_screen : public win_buttons {
 public:
  std::size_t rows = 0;    // on the page
  std::size_t chosen = 0;  // the chosen row, 1..rows; 0 none
  bool undo_ready = false;
  list_ask asked = list_ask::next_page;
  std::size_t clicked = 0;  // the row clicked, for list_ask::row

  void draw() override {
    asked = list_ask::next_page;
    trans();
    win::showbody();
    mark_chosen();
    show();
  }

 protected:
  bool take_key(int byte) override {
    const bool scan_code = scan_code_next_;
    scan_code_next_ = byte == key::kExtended && !scan_code;
    if (!scan_code) {
      if (byte == '/') return ask_for(list_ask::find);
      return byte == 'u' && undo_ready && ask_for(list_ask::undo);
    }
    switch (byte) {
      case key::kDown:
        return ask_for(list_ask::down);
      case key::kUp:
        return ask_for(list_ask::up);
      case key::kPageDown:
        return ask_for(list_ask::page_down);
      case key::kPageUp:
        return ask_for(list_ask::page_up);
      case key::kF3:
        return ask_for(list_ask::find);
      case key::kDelete:
        return chosen > 0 && ask_for(list_ask::erase);
      case key::kF2:
        return chosen > 0 && ask_for(list_ask::change);
      default:
        return false;
    }
  }

  bool take_press(int x, int y) override {
    for (std::size_t row = 1; row <= rows; ++row) {
      const int top = row_top(row);
      if (x > x1 + 6 && x < x2 - 6 && y > top && y <= top + 13) {
        wait_for_release();
        clicked = row;
        return ask_for(list_ask::row);
      }
    }
    return false;
  }

 private:
  bool ask_for(list_ask what) {
    asked = what;
    return true;
  }
  // Where the text of a row (from 1) is drawn.
  int row_top(std::size_t row) const {
    return y1 + 15 + 13 * (kFirstRow + static_cast<int>(row) - 2);
  }
  void mark_chosen() {
    if (chosen == 0) return;
    const int top = row_top(chosen);
    setcolor(titlebk);
    drwrct(x1 + 6, top + 1, x2 - x1 - 12, 13, titlebk);
    setcolor(WHITE);
    outtextxy(x1 + 10, top, text_of(text[static_cast<std::size_t>(kFirstRow) + chosen - 2]));
  }

  bool scan_code_next_ = false;  // the next byte is an extended key's scan code
};

// Code page 437's letters in one case: the small letter where the page has
// both.
std::uint8_t folded(std::uint8_t byte) {
  static const std::array<std::uint8_t, 256> kFolded = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
      const char32_t c = cp437_char(static_cast<std::uint8_t>(b));
      const bool capital = (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
                           (c >= 0x391 && c <= 0x3A9);
      const std::optional<std::uint8_t> small = capital ? cp437_byte(c + 32) : std::nullopt;
      table[b] = small ? *small : static_cast<std::uint8_t>(b);
    }
    return table;
  }();
  return kFolded[byte];
}

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(folded(static_cast<std::uint8_t>(c)));
  return out;
}

// The rows of the listing whose names hold `text`, in either case.
std::vector<std::size_t> rows_holding(const listed_appointments& listed, std::string_view text) {
  const std::string looked_for = folded(text);
  std::vector<std::size_t> rows;
  for (std::size_t k = 0; k < listed.size(); ++k)
    if (folded(listed.name(k)).find(looked_for) != std::string::npos) rows.push_back(k);
  return rows;
}

// The last delete or change, to be undone once: where it stood, what
// stands there now (none after a delete), the record as it was stored, and
// the diary as the change left it.
struct undo_record {
  std::uint64_t place;
  std::optional<appo> now;
  Bytes stored;
  FileStamp stamp;
};
std::optional<undo_record> last_change;

Bytes bytes_of(const appo& record) {
  const AppoBytes bytes = encode_appo(record);
  return Bytes(bytes.begin(), bytes.end());
}

std::string named(const appo& record) {
  return "\"" + std::string(text_of(record.name)) + "\" on " +
         date_text({record.dd, record.mm, record.yy}) + " at " + time_text({record.h, record.m}) +
         " ??";
}

// The pages of one listing as the user moves through them.
struct list_session {
  list_session(int kind, list_screen& page) : c(kind), screen(page) {}
  int c;
  list_screen& screen;
  list_view view;
  std::optional<std::string> looking_for;
  std::size_t first = 0;  // the page's first row
  bool keys_named = false;

  void run() {
    for (;;) {
      screen.rows = put_page(screen, view, first);
      screen.chosen = std::min(screen.chosen, screen.rows);
      screen.undo_ready = last_change.has_value();
      if (keys_named || screen.chosen > 0) {
        keys_named = true;
        screen.stx(kKeysLine, kListKeys);
      }
      screen.draw();
      if (!act(screen.asked)) return;
    }
  }

  bool last_page() const { return first + kPageRows >= view.size(); }

  // False when the listing ends.
  bool act(list_ask asked) {
    switch (asked) {
      case list_ask::next_page:
        if (last_page()) return false;
        first += kPageRows;
        screen.chosen = 0;
        break;
      case list_ask::down:
        if (screen.chosen < screen.rows) {
          ++screen.chosen;
        } else if (!last_page()) {
          first += kPageRows;
          screen.chosen = 1;
        }
        break;
      case list_ask::up:
        if (screen.chosen > 1) {
          --screen.chosen;
        } else if (screen.chosen == 0) {
          screen.chosen = screen.rows;
        } else if (first > 0) {
          first -= kPageRows;
          screen.chosen = kPageRows;
        }
        break;
      case list_ask::page_down:
        if (!last_page()) first += kPageRows;
        break;
      case list_ask::page_up:
        if (first > 0) first -= kPageRows;
        break;
      case list_ask::row:
        screen.chosen = screen.clicked;
        break;
      case list_ask::erase:
        erase();
        break;
      case list_ask::change:
        change();
        break;
      case list_ask::find:
        find();
        break;
      case list_ask::undo:
        undo();
        break;
    }
    return true;
  }

  std::size_t chosen_row() const { return view.row(first + screen.chosen - 1); }

  void erase() {
    const appo record = view.listed.shown(chosen_row());
    const int choice = ask_choice(kDialogTheme, "Delete Confirmation",
                                  {{3, "Are you sure you want to delete"}, {4, named(record)}},
                                  {"NO-Return", "YES-Delete"});
    if (choice == 2) store(std::nullopt, "NOT DELETED", "The appointment was not deleted:");
  }

  void change() {
    const std::optional<appo> changed = ask_appointment(view.listed.shown(chosen_row()));
    if (changed) store(changed, "NOT CHANGED", "The appointment was not changed:");
  }

  // Puts `replacement` in the place of the chosen row's record, or deletes
  // it, and keeps what undoes it.
  void store(const std::optional<appo>& replacement, std::string_view title,
             std::string_view lead) {
    const std::size_t row = chosen_row();
    const std::uint64_t place = view.listed.place(row);
    Bytes removed;
    const Bytes put = replacement ? bytes_of(*replacement) : Bytes{};
    if (const Failure error =
            change_diary(place, view.listed.shown(row), put, view.listed.stamp, removed)) {
      tell_failure(title, lead, *error);
    } else {
      last_change = undo_record{place, replacement, removed, file_stamp(kDiaryPath)};
      diary_saved();
    }
    read_again();
  }

  void undo() {
    const undo_record last = *last_change;
    last_change.reset();
    Bytes removed;
    if (const Failure error =
            change_diary(last.place, last.now, last.stored, last.stamp, removed)) {
      tell_failure("NOT UNDONE", "The last change was not undone:", *error);
    } else {
      diary_saved();
    }
    read_again();
  }

  void find() {
    const std::optional<std::string> text = ask("Find");
    if (!text) return;
    looking_for = text->empty() ? std::nullopt : text;
    first = 0;
    screen.chosen = 0;
    keys_named = true;
    apply_find();
  }

  void apply_find() {
    view.found.reset();
    if (looking_for) view.found = rows_holding(view.listed, *looking_for);
  }

  // The diary as it is now, the alarm armed from it, the page and the row
  // kept where they still stand.
  void read_again() {
    keys_named = true;
    rearm_alarm();
    if (const Failure error = read_view(c, view)) {
      tell_failure("NOT READ", "The appointments could not be read:", *error);
      view = {};
    }
    apply_find();
    while (first > 0 && first >= view.size()) first -= kPageRows;
  }
};

}  // namespace

void appointment::addapp() {
  const std::optional<appo> asked = ask_appointment(std::nullopt);
  if (!asked) return;
  const appo& record = *asked;
  const Failure not_saved = append_appo(record);
  if (not_saved) {
    tell_failure("NOT SAVED", "The appointment was not saved:", *not_saved);
  } else {
    diary_saved();
  }
  rearm_alarm();
  // Saved, but the diary it went to cannot be read back: no alarm is armed,
  // and the user learns why (a failed save has said so already).
  if (!not_saved && the_alarm.unread)
    tell_failure("NO ALARM", "The alarm could not read the appointments:", *the_alarm.unread);
}

void appointment::show(int c) {
  list_screen screen;
  set_up_listing(c, screen);
  list_session session(c, screen);
  if (const Failure error = read_view(c, session.view)) {
    tell_failure("NOT READ", "The appointments could not be read:", *error);
    return;
  }
  session.run();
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
    if (const Failure error = delete_diary()) {
      tell_failure("NOT DELETED", "The appointments were not deleted:", *error);
    } else {
      diary_saved();
    }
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
    tell_sync_failure();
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
