// The program's shell: entry and shutdown, the introduction tour, the main
// screen with its desktop clock and alarm, and the start-up and closing
// animations.
#pragma once

#include <array>
#include <string_view>

#include "toolkit/winclass.h"

namespace orb {

// The four-page tour of the toolkit shown at every start; leaves the screen
// cleared.
void demo_win();

// The main window: its hooks draw the desktop clock and ring the alarm.
class main_window : public win_func {
 public:
  void initfunc() override;
  void winfunc() override;
};

// Shows the alarm window with `timestr`, sounds the siren until a key is
// waiting, arms the next alarm and repaints window `a`.
void alarm(std::string_view timestr, win* a);

// The main window as built from the settings, and again after the options
// screen may have changed them.
void build_main_window(main_window& window);
void apply_settings(main_window& window);

// The stage between start-up and shutdown: runs until exit is confirmed.
void main_screen();

// Tells the user how many appointments fall on today.
void today_alert(int count);

// A five-pointed star 87 pixels wide, and the rain of them.
class star {
 public:
  std::array<int, 20> p{};
  void draw(int x, int y, int c);
  void rain();
};

// The growing square of the start-up animation at step 0 .. kSquareSteps-1,
// as four corner points.
inline constexpr int kSquareSteps = 16;
std::array<int, 8> square_at(int step);

// Logo, star rain, growing square and acknowledgement window.
void startup_animation(star& s);

// The program from opening the screen to leaving it; returns the exit status.
int orb_main();

}  // namespace orb
