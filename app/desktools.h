// The desk tools: the clock window, the calendar of the current month and the
// four-function calculator. Each is a modal screen that returns when the user
// leaves it; the main screen then redraws itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace orb {

// ------------------------------------------------------------------ clock ---

// The running time on the 12-hour dial, as in "10 : 5 : 30 AM". Shared with
// the desktop clock of the main screen.
std::string clock_text(const dos_time& t);
// The date as the clock window writes it: " 5 - 8 - 2002 ".
std::string clock_date_text(const dos_date& d);

// The clock window: date and running time until a click or a key.
void showtime();

// --------------------------------------------------------------- calendar ---

// Weekday of the first of the month, 1 Monday .. 7 Sunday, counted from
// Wednesday 1 January 1992 with every fourth year a leap year, in both
// directions.
int first_weekday(int year, int month);

// One piece of console text: written from column `col`, row `row`.
struct console_text {
  int col;
  int row;
  std::string text;
  bool operator==(const console_text&) const = default;
};

// Everything the calendar writes as console text on `today`: the date after
// "Today:", the weekday header and the rows of the day grid.
std::vector<console_text> calendar_console(const dos_date& today);

// The current month as a grid of weeks until a click or a key.
void calendar();

// ------------------------------------------------------------- calculator ---

inline constexpr int kSignKey = 18;
// Keys of the keyboard alone, with no square on the pad.
inline constexpr int kBackspaceKey = 19;  // takes back the entry's last character
inline constexpr int kClearKey = 20;      // starts the calculation afresh
inline constexpr int kLeaveKey = -1;      // OFF, the close box or Esc
inline constexpr std::string_view kDivisionError = "ERROR:DIVISION BY ZERO";

// What a release at (x, y) hits on the calculator whose window has its
// top-right corner at (right, top): 1..16 a grid key, kSignKey, kLeaveKey, or
// 0 for no key. Edges and gaps belong to no key.
int calculator_key_at(int x, int y, int right, int top);

// What a keystroke does on the calculator: the grid key 1..16 of the same
// label, kBackspaceKey, kClearKey, kLeaveKey, or 0 for none. `byte` is the
// key's byte, or the scan code of an extended key when `extended` is set.
int calculator_key_for(std::uint8_t byte, bool extended);

// The display text of a number: sign, integer part, point, four truncated
// fraction digits or a single 0.
std::string dispr_text(float f);

// What a key did to the display.
enum class calc_outcome : std::uint8_t {
  unchanged,         // nothing to redraw
  shown,             // the display shows new text
  division_by_zero,  // the error first, then the display text
};

// The calculator's state and rules; the screen draws `display` and plays the
// sounds. Every opening starts from a fresh one.
struct calc {
  static constexpr std::int16_t kMaxTyped = 7;

  std::array<char, 20> buf{};  // the entry being typed, zero-terminated
  std::int16_t top = 0;        // characters in the entry
  float num1 = 0, num2 = 0, resu = 0;
  std::int16_t code = 0;  // pending operator: 0 none, 1 /, 2 X, 3 -, 4 +
  std::string display;    // what the display box shows

  // Applies grid key 1..16, kSignKey, kBackspaceKey or kClearKey.
  calc_outcome press(int key);
  // Appends digit `a` while the entry is short enough, then shows the entry.
  void ins(int a);
  // Shows `f` on the display.
  void dispr(float f);
  std::string_view entry() const;

 private:
  float entry_value() const;
  void set_entry(std::string_view s);
  void point();
  void negate_entry();
  calc_outcome take_back();
  calc_outcome clear();
  calc_outcome operator_key(std::int16_t op);
  calc_outcome equals();
  // `resu` from `num1`, `num2` and `op`; false on a zero divisor.
  bool evaluate(std::int16_t op);
};

// The calculator screen, worked with the mouse or the keyboard; it reads
// every keystroke typed while it is open, so none reaches the next screen.
void calculator();

}  // namespace orb
