// The window toolkit: the mouse object `m`, the colour schemes, the two
// painters and the windows: the plain window `win`, the button dialog
// `win_buttons`, the input dialog `win_input` and the function window
// `win_func`. Every screen is a blocking call: `draw()` lays a window out,
// paints it and runs its modal loop.
// docs/ARCHITECTURE.md follows a key and a click into the pick loops, and
// its glossary spells out the short names.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/mousedrv.h"
#include "toolkit/button.h"

namespace orb {

// Wraps the mouse driver; only AX of the input block is ever set.
class mouse {
 public:
  regs i{};
  regs o{};

  mouse();
  void initmouse();
  void showmouseptr();
  void hidemouseptr();
  // `button` bit 0 is set while the left button is held.
  // `site` is the caller's read, which the poll layer tells rounds by.
  void getmousepos(int& button, int& x, int& y, const ReadSite& site = ReadSite::here());

 private:
  void call(std::int16_t function, const ReadSite& site = ReadSite::here());
};

// The one mouse of the program, reset before main runs.
extern mouse m;

struct theme {
  std::int16_t bak;    // window body
  std::int16_t tex;    // body text
  std::int16_t title;  // title bar
  std::int16_t buta;   // normal button face
  std::int16_t buti;   // highlighted or pressed button face
  char name[10];
};

inline constexpr std::array<theme, 3> themes = {{
    {8, 15, 1, 14, 4, "Default"},
    {9, 15, 1, 9, 12, "Blue"},
    {2, 14, 4, 8, 4, "Fire"},
}};

// A filled square of side sz+1 outlined in the current colour; typ 1 adds a
// cross, typ 2 a bar along the bottom. Leaves fill solid in `col`.
void drwsqr(int x, int y, int sz, int col, int typ);
// A filled rectangle sz1+1 by sz2+1 outlined in the current colour. Leaves
// fill solid in `col`.
void drwrct(int x, int y, int sz1, int sz2, int col);

// Reads the mouse until the left button is up, with the pointer shown: a
// press that ended one screen is let go before the next one looks at it.
void wait_for_release();

class win {
 public:
  std::int16_t x1, y1, x2, y2;
  theme t;
  std::int16_t maxx, maxy, cx, cy;
  std::int16_t type;  // 0 centred, 1 full screen, 4 placed
  std::int16_t w;     // minimum width in characters
  std::int16_t h;     // minimum height in lines
  std::int16_t tx;    // highest body line set, from 0
  std::array<std::int16_t, 8> rect;
  std::int16_t bigbk, titlebk, bigtxt;
  std::array<std::array<char, 80>, 15> text{};
  std::array<char, 31> title{};  // two blanks, the title, a zero
  std::int16_t wait;
  std::int16_t resizeable;
  std::array<std::int16_t, 4> oldsize;

  // Needs the graphics screen open: reads its size.
  win();
  virtual ~win() = default;
  void stl(std::string_view s);
  void stx(int i, std::string_view s);
  // What stx does besides setting the text: makes room for body line `i`
  // (from 1) of `length` characters, for a caller that wrote text[i - 1].
  void fit(int i, std::size_t length);
  void atx(int i, std::string_view s);
  void shw(int a, int b);
  void sxy(int a, int b, int c, int d);
  void st(int kind);
  void settheme(int a);
  // Lays the window out from its type and size. Deliberately not virtual:
  // win's own draw(), maximize() and restore() lay out the plain window
  // whatever the object, so a button dialog places its buttons itself after
  // a toggle, and the input dialog's texts are set by its own draw() alone.
  void trans();
  // Leaves colour `bigtxt`, small font size 6, fill solid BLUE.
  void showbody();
  // Each kind of window has its own modal loop and its own way to paint
  // itself, whatever the reference it is called through.
  virtual void show();
  virtual void draw();
  void setrect(int a, int aa, int b, int bb, int c, int cc, int d, int dd);
  static void drwsqr(int x, int y, int sz, int col, int typ);
  static void drwrct(int x, int y, int sz1, int sz2, int col);
  void getclose(int& xx2, int& yy1) const;
  void getcoords(int& x11, int& y11, int& x21, int& y21) const;
  void setwait(int on);
  int gettype() const;
  int getresizeable() const;
  void setresizeable(int aa);
  void maximize();
  void restore();

 private:
  void set_corners(int left, int top, int right, int bottom);
  void toggle_size();
};

// Body lines by number, each set as stx sets it: {{2, "first"}, {4, "second"}}.
using NumberedLines = std::initializer_list<std::pair<int, std::string_view>>;
void set_lines(win& window, NumberedLines lines);

// A window with up to six buttons along its bottom edge and a modal pick
// loop; the pick is left in `choice` (0 for Esc or the close box).
class win_buttons : public win {
 public:
  std::int16_t buts = 0;
  std::unique_ptr<button[]> b;
  std::int16_t choice = 1;

  win_buttons();
  void sb(int n);
  void sbt(int i, std::string_view s);
  void settheme(int th);
  void trans();  // hides win::trans, see there
  void draw() override;
  void show() override;

 protected:
  // The pick loop; `after_poll` runs at the end of every poll, after the
  // mouse and keyboard tests.
  void pick(bool maximize_box, const std::function<void()>& after_poll);
  // A window of its own may take what the pick loop would pass over: a key
  // byte other than Enter and Esc (before it moves the highlight), or a
  // press on no button or box. Taking it ends the pick, `choice` unchanged.
  virtual bool take_key(int /*byte*/) { return false; }
  virtual bool take_press(int /*x*/, int /*y*/) { return false; }

 private:
  button* at(int number);  // nullptr unless 1..buts
  void draw_row();
  void set_colours();
  void place_buttons();
  // What a press at (x, y) hits: -1 the close box, a button number, or 0.
  int press_target(int x, int y, bool maximize_box);
  void move_highlight(int byte);
  void show_pick(int oldchoice);
};

// The one-line text input, worked with the keyboard only.
class win_input : public win {
 public:
  std::array<char, 30> ip{};
  std::array<char, 50> inpt{};
  // True when Esc ended the last run; `inpt` holds the text typed so far.
  bool cancelled = false;

  win_input();
  void sip(std::string_view s);
  void trans();  // hides win::trans, see there
  void draw() override;
  void show() override;
  std::string_view getinput() const;
};

// A button dialog that runs the hooks on every poll while `func` is 1:
// `initfunc` once per draw, `winfunc` on every poll.
class win_func : public win_buttons {
 public:
  std::int16_t func = 0;
  std::int16_t init = 0;

  win_func() = default;
  void setfunc(int a);
  void draw() override;
  void show() override;
  virtual void winfunc() {}
  virtual void initfunc() {}

 private:
  void run_hooks();
};

}  // namespace orb
