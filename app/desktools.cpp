#include "app/desktools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "app/appointments.h"
#include "app/desktop.h"
#include "app/settings.h"
#include "platform/arith.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keys.h"
#include "toolkit/winclass.h"

namespace orb {

namespace {

// One poll of a screen that ends on a click (at the release) or a key.
bool click_or_key_ended() {
  int pressed = 0, x = 0, y = 0;
  m.getmousepos(pressed, x, y);
  if (pressed & 1) {
    while (pressed & 1) m.getmousepos(pressed, x, y);
    return true;
  }
  if (kbhit()) {
    discard_keystroke();
    return true;
  }
  return false;
}

void tone(unsigned hz, unsigned ms) {
  sound(hz);
  delay(ms);
  nosound();
}

}  // namespace

// ------------------------------------------------------------------ clock ---

std::string clock_text(const dos_time& t) {
  const int dial_hour = t.ti_hour > 12 ? t.ti_hour - 12 : t.ti_hour;
  return std::to_string(dial_hour) + " : " + std::to_string(t.ti_min) + " : " +
         std::to_string(t.ti_sec) + (t.ti_hour < 12 ? " AM" : " PM");
}

std::string clock_date_text(const dos_date& d) {
  return " " + std::to_string(d.da_day) + " - " + std::to_string(d.da_mon) + " - " +
         std::to_string(d.da_year) + " ";
}

void showtime() {
  dos_date today;
  getdate(&today);
  win clk;
  clk.settheme(theme_index(ini.theme));
  clk.stl("ORB Clock");
  clk.stx(2, "   The current time is :");
  clk.stx(5, "   The current date is :");
  clk.stx(8, "         Hit a key to Return");
  clk.setwait(0);
  clk.draw();
  gotoxy(46, 14);
  cputs(clock_date_text(today));
  m.showmouseptr();
  // The colour and font are those the window's body lines left in force.
  do {
    dos_time now;
    gettime(&now);
    drwrct(365, 167, 150, 20, BLACK);
    outtextxy(370, 167, clock_text(now));
    delay(100);
  } while (!click_or_key_ended());
  m.hidemouseptr();
}

// --------------------------------------------------------------- calendar ---

namespace {

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr int kAnchorYear = 1992;
constexpr int kAnchorWeekday = 3;  // 1 January 1992 was a Wednesday
constexpr int kGridColumn = 22;
constexpr int kFirstWeekRow = 12;
constexpr std::size_t kFieldWidth = 5;

int valid_month(int month) { return std::clamp(month, 1, 12); }

std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - b * floor_div(a, b); }

// Leap years from year 1 up to year y-1, every fourth year.
std::int64_t leaps_before(std::int64_t y) { return floor_div(y - 1, 4); }

std::string field(int day) {
  const std::string digits = std::to_string(day);
  return std::string(kFieldWidth - std::min(digits.size(), kFieldWidth), ' ') + digits;
}

}  // namespace

int first_weekday(int year, int month) {
  // A year moves the weekday on by 1, a leap year by 2; a month by its
  // length modulo 7.
  std::int64_t shift =
      (std::int64_t{year} - kAnchorYear) + leaps_before(year) - leaps_before(kAnchorYear);
  for (int j = 1; j < valid_month(month); ++j) shift += month_length(year, j) % 7;
  return static_cast<int>(floor_mod(kAnchorWeekday - 1 + shift, 7)) + 1;
}

std::vector<console_text> calendar_console(const dos_date& today) {
  std::vector<console_text> out;
  out.push_back({49, 8,
                 std::to_string(today.da_day) + "/" + std::to_string(today.da_mon) + "/" +
                     std::to_string(today.da_year)});
  out.push_back({kGridColumn, 10, "  Mon  Tue  Wed  Thu  Fri  Sat  Sun"});
  int row = kFirstWeekRow;
  int cells = first_weekday(today.da_year, today.da_mon) - 1;
  std::string week(static_cast<std::size_t>(cells) * kFieldWidth, ' ');
  for (int day = 1; day <= month_length(today.da_year, today.da_mon); ++day) {
    week += field(day);
    if (++cells == 7) {
      out.push_back({kGridColumn, row, week});
      row += 2;
      cells = 0;
      week.clear();
    }
  }
  if (!week.empty()) out.push_back({kGridColumn, row, week});
  return out;
}

void calendar() {
  paint();
  dos_date today;
  getdate(&today);
  const std::string_view month =
      kMonthNames[static_cast<std::size_t>(valid_month(today.da_mon) - 1)];
  win cal;
  cal.settheme(theme_index(ini.theme));
  cal.stl("Calendar - " + std::string(month));
  cal.stx(1, "Calender for the month of " + std::string(month));
  cal.stx(2, "Hit a key to return.");
  cal.stx(4, "                   Today:");
  cal.shw(25, 40);
  cal.setwait(0);
  cal.draw();
  for (const console_text& piece : calendar_console(today)) {
    gotoxy(piece.col, piece.row);
    cputs(piece.text);
  }
  m.showmouseptr();
  while (!click_or_key_ended()) {
  }
  m.hidemouseptr();
}

// ------------------------------------------------------------- calculator ---

namespace {

constexpr int kStep = 60;
constexpr int kKeySide = 50;
constexpr int kGridLeft = 200;
constexpr int kGridTop = 150;
constexpr int kDisplayX = 200, kDisplayY = 100;
constexpr int kOffX = 460, kOffY = 150;
constexpr int kSignX = 460, kSignY = 210;
constexpr std::string_view kOverflowText = "ERROR:OVERFLOW";

// Grid keys 1..16, row by row.
constexpr std::array<char, 16> kGridLabels = {'7', '8', '9', '/', '4', '5', '6', 'X',
                                              '1', '2', '3', '-', '0', '.', '=', '+'};

// The grid key of `label`, 0 for none.
int grid_key(char label) {
  const auto* found = std::find(kGridLabels.begin(), kGridLabels.end(), label);
  return found == kGridLabels.end() ? 0 : static_cast<int>(found - kGridLabels.begin()) + 1;
}

int grid_left(int key) { return kGridLeft + (key - 1) % 4 * kStep; }
int grid_top(int key) { return kGridTop + (key - 1) / 4 * kStep; }

bool strictly_inside(int x, int y, int left, int top, int side) {
  return left < x && x < left + side && top < y && y < top + side;
}

std::int16_t operator_code(char label) {
  switch (label) {
    case '/':
      return 1;
    case 'X':
      return 2;
    case '-':
      return 3;
    case '+':
      return 4;
    default:
      return 0;
  }
}

}  // namespace

int calculator_key_at(int x, int y, int right, int top) {
  constexpr int kBox = 13;
  if (right - kBox < x && x < right && top < y && y < top + kBox) return kLeaveKey;
  if (strictly_inside(x, y, kOffX, kOffY, kKeySide)) return kLeaveKey;
  if (strictly_inside(x, y, kSignX, kSignY, kKeySide)) return kSignKey;
  for (int key = 1; key <= 16; ++key) {
    if (strictly_inside(x, y, grid_left(key), grid_top(key), kKeySide)) return key;
  }
  return 0;
}

int calculator_key_for(std::uint8_t byte, bool extended) {
  if (extended) return byte == key::kDelete ? kClearKey : 0;
  switch (byte) {
    case key::kEnter:
      return grid_key('=');
    case key::kEsc:
      return kLeaveKey;
    case key::kBackspace:
      return kBackspaceKey;
    case 'c':
    case 'C':
      return kClearKey;
    case '*':
    case 'x':
      return grid_key('X');
    case ',':  // the point of a keypad in many countries
      return grid_key('.');
    default:
      return grid_key(static_cast<char>(byte));
  }
}

std::string dispr_text(float f) {
  if (!std::isfinite(f)) return std::string(kOverflowText);
  const double magnitude = std::fabs(static_cast<double>(f));
  const double whole = std::trunc(magnitude);
  const int fraction = static_cast<int>((magnitude - whole) * 10000.0);
  // A float's integer part has at most 39 digits.
  std::array<char, 48> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), whole,
                                 std::chars_format::fixed, 0)
                       .ptr;
  std::string text = f < 0 ? "-" : "";
  text.append(digits.data(), end);
  text += '.';
  if (fraction == 0) return text + '0';
  const std::string four = std::to_string(fraction);
  return text + std::string(4 - four.size(), '0') + four;
}

std::string_view calc::entry() const { return {buf.data(), static_cast<std::size_t>(top)}; }

// Decimal text read like the run-time's conversion: stops at the first
// character that does not fit; nothing readable is 0.
float calc::entry_value() const {
  double value = 0;
  const std::string_view text = entry();
  std::from_chars(text.data(), text.data() + text.size(), value);
  return static_cast<float>(value);
}

void calc::set_entry(std::string_view s) {
  const std::size_t n = std::min(s.size(), buf.size() - 1);
  std::copy_n(s.begin(), n, buf.begin());
  buf[n] = '\0';
  top = static_cast<std::int16_t>(n);
}

void calc::ins(int a) {
  if (top < kMaxTyped && a >= 0 && a <= 9) {
    buf[static_cast<std::size_t>(top++)] = static_cast<char>('0' + a);
    buf[static_cast<std::size_t>(top)] = '\0';
  }
  display = std::string(entry());
}

void calc::dispr(float f) { display = dispr_text(f); }

void calc::point() {
  if (top >= kMaxTyped) return;
  buf[static_cast<std::size_t>(top++)] = '.';
  buf[static_cast<std::size_t>(top)] = '\0';
}

// The entry holds at most 8 characters, so its value fits 32 bits.
void calc::negate_entry() {
  set_entry(std::to_string(static_cast<std::int32_t>(entry_value() * -1.0f)));
}

calc_outcome calc::take_back() {
  if (top == 0) return calc_outcome::unchanged;
  buf[static_cast<std::size_t>(--top)] = '\0';
  display = std::string(entry());
  return calc_outcome::shown;
}

calc_outcome calc::clear() {
  *this = calc{};
  dispr(resu);
  return calc_outcome::shown;
}

bool calc::evaluate(std::int16_t op) {
  switch (op) {
    case 1:
      if (num2 == 0) {
        resu = 0;
        return false;
      }
      resu = num1 / num2;
      return true;
    case 2:
      resu = num1 * num2;
      return true;
    case 3:
      resu = num1 - num2;
      return true;
    case 4:
      resu = num1 + num2;
      return true;
    default:
      return true;  // no operator: the result stays
  }
}

calc_outcome calc::operator_key(std::int16_t op) {
  if (code != op) {
    // A different pending operator is dropped unevaluated.
    num1 = entry_value();
    num2 = resu = 0;
    code = op;
    dispr(resu);
    set_entry("");
    return calc_outcome::shown;
  }
  num2 = entry_value();
  const bool divided = evaluate(op);
  dispr(resu);
  set_entry("");
  // The result goes on as the first operand, the operator still pending.
  num1 = resu;
  num2 = 0;
  return divided ? calc_outcome::shown : calc_outcome::division_by_zero;
}

calc_outcome calc::equals() {
  num2 = entry_value();
  const bool divided = evaluate(code);
  dispr(resu);
  code = 0;
  set_entry("");
  num1 = num2 = resu = 0;
  return divided ? calc_outcome::shown : calc_outcome::division_by_zero;
}

calc_outcome calc::press(int key) {
  if (key == kSignKey) {
    negate_entry();
    return calc_outcome::unchanged;
  }
  if (key == kBackspaceKey) return take_back();
  if (key == kClearKey) return clear();
  if (key < 1 || key > 16) return calc_outcome::unchanged;
  const char label = kGridLabels[static_cast<std::size_t>(key - 1)];
  if (label >= '0' && label <= '9') {
    ins(label - '0');
    return calc_outcome::shown;
  }
  if (label == '.') {
    point();
    return calc_outcome::unchanged;
  }
  if (label == '=') return equals();
  return operator_key(operator_code(label));
}

namespace {

void draw_grid_label(int key, int shift) {
  outtextxy(grid_left(key) + 20 + shift, grid_top(key) + 10 + shift,
            std::string_view(&kGridLabels[static_cast<std::size_t>(key - 1)], 1));
}

// Keys, display and labels in the colour and font the window's body lines
// left in force.
void draw_keypad() {
  for (int key = 1; key <= 16; ++key) drwsqr(grid_left(key), grid_top(key), kKeySide, RED, 0);
  drwsqr(kOffX, kOffY, kKeySide, BLUE, 0);
  drwsqr(kSignX, kSignY, kKeySide, RED, 0);
  drwrct(kDisplayX, kDisplayY, 4 * kStep, 30, BLACK);
  for (int key = 1; key <= 16; ++key) draw_grid_label(key, 0);
  outtextxy(470, 170, "OFF");
  outtextxy(480, 220, "+");
  outtextxy(480, 240, "-");
}

// The longest text that stays inside the display box with a margin as wide
// as the left one, even with a minus sign and the widest digits in the body
// font.
constexpr std::size_t kDisplayChars = 24;

void show_display(std::string_view text) {
  drwrct(kDisplayX, kDisplayY, 4 * kStep, 30, BLACK);
  outtextxy(kDisplayX + 10, kDisplayY + 10, text.size() <= kDisplayChars ? text : kOverflowText);
}

// A grid key drawn lit and sunk while its click sounds, or as it stands.
void draw_grid_key(int key, bool pressed) {
  drwsqr(grid_left(key), grid_top(key), kKeySide, pressed ? LIGHTRED : RED, 0);
  draw_grid_label(key, pressed ? 1 : 0);
}

// Polls the mouse and the keyboard without pause until the user hits a key:
// the key under the position at the next release, or the one a keystroke
// stands for. Every keystroke is read here, so that none is left for the
// screen that follows; the bool tells a keystroke.
std::pair<int, bool> next_key(int right, int top) {
  int pressed = 0, x = 0, y = 0;
  for (;;) {
    m.getmousepos(pressed, x, y);
    if (pressed & 1) {
      while (pressed & 1) m.getmousepos(pressed, x, y);
      return {calculator_key_at(x, y, right, top), false};
    }
    if (kbhit()) {
      const int byte = getch();
      const bool extended = byte == key::kExtended;
      return {calculator_key_for(static_cast<std::uint8_t>(extended ? getch() : byte), extended),
              true};
    }
  }
}

// The click of a key; a grid key typed on the keyboard shows as pressed
// meanwhile, as a button does.
void click(int key, bool typed) {
  const bool on_grid = typed && key >= 1 && key <= 16;
  if (on_grid) draw_grid_key(key, true);
  tone(100, 100);
  if (on_grid) draw_grid_key(key, false);
}

}  // namespace

void calculator() {
  win calci;
  calci.stl("CALCULATOR");
  calci.setwait(0);
  calci.shw(25, 30);
  calci.draw();
  draw_keypad();
  m.showmouseptr();
  int right = 0, top = 0;
  calci.getclose(right, top);
  calc state;
  for (;;) {
    const auto [key, typed] = next_key(right, top);
    if (key == kLeaveKey) break;
    if (key == 0) continue;
    click(key, typed);
    const calc_outcome outcome = state.press(key);
    if (outcome == calc_outcome::division_by_zero) {
      show_display(kDivisionError);
      tone(200, 2000);
    }
    if (outcome != calc_outcome::unchanged) show_display(state.display);
  }
  m.hidemouseptr();
}

}  // namespace orb
