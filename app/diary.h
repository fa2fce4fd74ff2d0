// The appointment manager's screens: the menu, the listing, packing,
// deleting and the questions of a new appointment with the reading of what
// the user types. The appointments themselves, their file and the alarm are
// app/appointments.h's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/appointments.h"
#include "toolkit/winclass.h"

namespace orb {

// ------------------------------------------------------- typed input ---

// Reads numbers separated by single minus signs, as "%d-%d-%d" does, into
// every element of `out`; false unless all were given and fit 16 bits. Where
// `digits` has room, it receives how many digits each number was typed with.
bool scan_dashed(std::string_view text, std::span<std::int16_t> out, std::span<int> digits = {});
// A date typed as dd-mm-yy, dd/mm/yyyy, dd.mm.yyyy or yyyy-mm-dd (a year of
// four digits first, with any of the three separators), when it exists. A year typed with one or
// two digits falls in this century (26 is 2026); longer years stand as typed.
std::optional<diary_date> typed_date(std::string_view text);
// An hour and a minute typed as hh-mm, hh:mm or h.mm, neither negative;
// nothing for another text.
std::optional<hm> typed_time(std::string_view text);
// The hour on the 24-hour clock for an hour typed as 0..12 with A.M. or P.M.
int meridiem_hour(int hour, bool pm);
// Hours of 24 or more and minutes of 60 or more wrap round.
hm reduce_time(int hour, int minute);

// ---------------------------------------------------------- the screens ---

inline constexpr std::size_t kListLine = 80;  // 79 characters and a zero
using ListLine = std::array<char, kListLine>;

// One row of the listing, cut to the window's line.
ListLine list_row(int serial, const appo& record);

inline constexpr std::size_t kPageRows = 9;

// The listing as `show` runs it, in `window`: `show_page` runs once per page
// with the page's text in the window's lines.
Failure list_appointments(int c, win_buttons& window, const std::function<void()>& show_page);

class appointment {
 public:
  void menu();
  void addapp();
  void show(int c);
  void pack();
  void del();
};

// The appointment manager, from the main screen's DIARY button.
void diary();

}  // namespace orb
