/*
 * Runs the toolkit's mouse object and its windows: a plain one, one with a row of buttons, one
 * that reads a line of text, and one that calls hooks while it waits. Setters only record sizes,
 * texts and kind; trans must then turn them into corners, because showbody paints from those, and
 * show waits for input last. The draw methods keep that order. The windows share the one mouse
 * object, whose hides and shows must balance. Button windows leave their answer in choice, where 0
 * means closed or cancelled.
 */
#include "toolkit/winclass.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/arith.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keys.h"

namespace orb {

// ---------------------------------------------------------------- mouse ---

mouse::mouse() { initmouse(); }

// The answer goes to o and not back into i, so the input registers other than ax stay as they were
// for the next call.
void mouse::call(std::int16_t function, const ReadSite& site) {
  i.ax = function;
  mouse_interrupt(i, o, site);
}

void mouse::initmouse() { call(0); }
void mouse::showmouseptr() { call(1); }
void mouse::hidemouseptr() { call(2); }

// Function 3 returns the buttons as bits, with the left one in bit 0, so callers test button & 1
// and not the whole value.
void mouse::getmousepos(int& button, int& x, int& y, const ReadSite& site) {
  call(3, site);
  button = o.bx;
  x = o.cx;
  y = o.dx;
}

// Constructed during static initialisation, so the driver is reset before
// main runs; the driver's own state needs no construction.
mouse m;

// ------------------------------------------------------------- painters ---

namespace {

using Quad = std::array<int, 8>;

Quad corners_of(int left, int top, int right, int bottom) {
  return {left, top, right, top, right, bottom, left, bottom};
}

// The fill takes this colour but the outline takes the current drawing colour, so callers choose
// that with setcolor beforehand.
void fill_quad(const Quad& q, int colour) {
  setfillstyle(SOLID_FILL, colour);
  fillpoly(4, q.data());
}

constexpr int kLines = 15;
// Long enough for the longest title the program gives, "Appointments/Tasks-Scheduler".
constexpr std::size_t kTitleChars = 28;
constexpr std::size_t kLineChars = 79;

}  // namespace

// Both far edges are included, so the square covers sz + 1 pixels each way. Kind 1 adds a cross
// and kind 2 a bar two pixels above the bottom edge; other kinds get no mark.
void drwsqr(int x, int y, int sz, int col, int typ) {
  fill_quad(corners_of(x, y, x + sz, y + sz), col);
  if (typ == 1) {
    line(x, y, x + sz, y + sz);
    line(x, y + sz, x + sz, y);
  } else if (typ == 2) {
    line(x + 2, y + sz - 2, x + sz - 2, y + sz - 2);
  }
}

// sz1 and sz2 are a width and a height, not a second corner.
void drwrct(int x, int y, int sz1, int sz2, int col) {
  fill_quad(corners_of(x, y, x + sz1, y + sz2), col);
}

// ------------------------------------------------------------------ win ---

win::win() {
  maxx = to16(getmaxx());
  maxy = to16(getmaxy());
  cx = to16(maxx / 2);
  cy = to16(maxy / 2);
  // On a 640 by 480 screen the middle is (319, 239), which gives (119, 139) to (519, 339).
  set_corners(cx - 200, cy - 100, cx + 200, cy + 100);
  type = 0;
  h = 5;
  w = 10;
  tx = 0;
  setrect(x1, y1, x2, y1, x2, y2, x1, y2);
  settheme(1);
  wait = 1;
  stl("Untitled");
  resizeable = 0;
  // restore() on a window never maximized brings back this rectangle.
  oldsize = {x1, y1, x2, y2};
}

void win::set_corners(int left, int top, int right, int bottom) {
  x1 = to16(left);
  y1 = to16(top);
  x2 = to16(right);
  y2 = to16(bottom);
}

// The cut comes before the two blanks are added, so a title may take 30 characters in its field.
void win::stl(std::string_view s) { set_text(title, "  " + std::string(s.substr(0, kTitleChars))); }

// A number outside 1 to 15 stores nothing, yet the text's length still counts towards the width.
void win::stx(int i, std::string_view s) {
  const std::string_view line = s.substr(0, kLineChars);
  if (i >= 1 && i <= kLines) set_text(text[static_cast<std::size_t>(i - 1)], line);
  fit(i, line.size());
}

void win::fit(int i, std::size_t length) {
  if (i >= 1 && i <= kLines) tx = to16(std::max<int>(tx, i - 1));
  h = to16(std::max(h, to16(tx + 5)));
  const int shown = static_cast<int>(std::min(length, kLineChars));
  if (shown > w) w = to16(shown + 6);
}

void set_lines(win& window, NumberedLines lines) {
  for (const auto& [number, text] : lines) window.stx(number, text);
}

void win::atx(int i, std::string_view s) {
  // Appending reaches only up to the highest line already set, and it leaves the size alone, so
  // longer text does not widen the window.
  if (i < 1 || i > kLines || i > tx + 1) return;
  auto& field = text[static_cast<std::size_t>(i - 1)];
  // The old text is copied into a string first, because text_of gives a view of the very field
  // that set_text overwrites.
  set_text(field, std::string(text_of(field)).append(s));
}

// A zero height is ignored when a width is given, but stored when the width is zero too; a zero
// width always keeps the old one.
void win::shw(int a, int b) {
  if (b != 0) {
    w = to16(b);
    if (a != 0) h = to16(a);
  } else {
    h = to16(a);
  }
}

// Only the top left corner is placed. The other corner keeps its old value until trans moves it,
// and c and d count lines and characters, not pixels.
void win::sxy(int a, int b, int c, int d) {
  type = 4;
  x1 = to16(a);
  y1 = to16(b);
  h = to16(c);
  w = to16(d);
}

void win::st(int kind) { type = to16(kind); }

void win::settheme(int a) {
  // An index from a damaged settings file falls back to the default scheme.
  t = themes[a >= 0 && a < static_cast<int>(themes.size()) ? static_cast<std::size_t>(a) : 1];
  bigbk = t.bak;
  titlebk = t.title;
  bigtxt = t.tex;
}

// Corners move only when the recorded size no longer fits, so windows of kinds 0 and 4 grow but
// are not shrunk to their text. Kinds other than 0, 1 and 4 keep their corners.
void win::trans() {
  const int need_h = 13 * h + 15;
  const int need_w = 8 * w + 4;
  if (type == 0) {
    if (y2 - y1 < need_h) {
      // Growth is measured from the middle of the screen and takes more above than below: h = 19
      // needs 262 rows and gives 239 - 150 = 89 and 239 + 131 = 370.
      y1 = to16(maxy / 2 - (15 * h + 15) / 2);
      y2 = to16(maxy / 2 + need_h / 2);
    }
    if (x2 - x1 < need_w) {
      x1 = to16(maxx / 2 - (10 * w + 4) / 2);
      x2 = to16(maxx / 2 + (10 * w + 4) / 2);
    }
  } else if (type == 1) {
    set_corners(1, 1, maxx, maxy);
  } else if (type == 4) {
    if (y2 - y1 < need_h) y2 = to16(y1 + need_h);
    if (x2 - x1 < need_w) x2 = to16(x1 + need_w);
    // Placed windows of 1 to 5 lines get a height of exactly 100, whatever the test above chose:
    // top 150 gives bottom 250.
    if (h >= 1 && h <= 5) y2 = to16(y1 + 100);
  }
  setrect(x1, y1, x2, y1, x2, y2, x1, y2);
}

// The body goes first because everything else lies on top of it. WHITE is set before the fills
// since it becomes their outline, and the text colour is what remains set at the end.
void win::showbody() {
  setcolor(WHITE);
  fill_quad({rect[0], rect[1], rect[2], rect[3], rect[4], rect[5], rect[6], rect[7]}, bigbk);
  fill_quad(corners_of(x1, y1, x2, y1 + 15), titlebk);
  drwsqr(x1 + 4, y1 + 4, 6, LIGHTGRAY, 0);
  drwsqr(x2 - 27, y1 + 2, 11, BLUE, 2);
  drwsqr(x2 - 13, y1 + 2, 11, BLUE, 1);
  settextstyle(SMALL_FONT, HORIZ_DIR, 5);
  setcolor(WHITE);
  outtextxy(x1, y1, text_of(title));
  setcolor(bigtxt);
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  // tx counts from 0, so tx + 1 lines are drawn, at most 15; empty ones still take up their 13
  // rows.
  const int last = std::min(tx + 1, kLines);
  for (int n = 1; n <= last; ++n) {
    outtextxy(x1 + 10, y1 + 15 + 13 * (n - 1), text_of(text[static_cast<std::size_t>(n - 1)]));
  }
}

void win::show() {
  // Reading the error clears it, so only the first show after a failure takes this path.
  if (graphresult() != grOk) {
    // The screen cannot show the window: its lines go out as text.
    const int last = std::min(tx + 1, kLines);
    for (int n = 0; n < last; ++n) cputs(text_of(text[static_cast<std::size_t>(n)]));
    return;
  }
  if (wait == 0) return;
  m.showmouseptr();
  for (;;) {
    int pressed = 0, x = 0, y = 0;
    m.getmousepos(pressed, x, y);
    if (pressed & 1) {
      while (pressed & 1) m.getmousepos(pressed, x, y);  // the release position counts
      // The box is tested against the release position, so a press that slides off it does not
      // toggle. With x2 = 519 and y1 = 139 it answers for x from 494 to 505 and y from 140 to 151.
      if (resizeable == 1 && x2 - 26 < x && x < x2 - 13 && y1 < y && y < y1 + 13) {
        toggle_size();
      } else {
        m.hidemouseptr();
        // A click turns waiting off for later draws as well; a key, below, leaves it on.
        wait = 0;
        return;
      }
    }
    if (kbhit()) {
      // An extended key is two bytes and both must go, or its scan code would reach the next
      // reader as a key of its own.
      discard_keystroke();
      return;
    }
  }
}

void win::draw() {
  trans();
  // The pointer is hidden during painting so that it does not mix with the new pixels, and the
  // show below balances this hide.
  m.hidemouseptr();
  showbody();
  m.showmouseptr();
  show();
}

void win::setrect(int a, int aa, int b, int bb, int c, int cc, int d, int dd) {
  rect = {to16(a), to16(aa), to16(b), to16(bb), to16(c), to16(cc), to16(d), to16(dd)};
}

// The orb:: prefix is needed: a bare drwsqr would name this member and call itself without end.
void win::drwsqr(int x, int y, int sz, int col, int typ) { orb::drwsqr(x, y, sz, col, typ); }

void win::drwrct(int x, int y, int sz1, int sz2, int col) { orb::drwrct(x, y, sz1, sz2, col); }

void win::getclose(int& xx2, int& yy1) const {
  xx2 = x2;
  yy1 = y1;
}

void win::getcoords(int& x11, int& y11, int& x21, int& y21) const {
  x11 = x1;
  y11 = y1;
  x21 = x2;
  y21 = y2;
}

void win::setwait(int on) { wait = on != 0 ? 1 : 0; }
int win::gettype() const { return type; }
int win::getresizeable() const { return resizeable; }
void win::setresizeable(int aa) { resizeable = aa != 0 ? 1 : 0; }

void win::maximize() {
  // A second call must not get through, or the full-screen corners would replace the saved ones
  // and restore would have nothing smaller to return to.
  if (type == 1) return;
  oldsize = {x1, y1, x2, y2};
  type = 1;
  trans();
  m.hidemouseptr();
  showbody();
  m.showmouseptr();
}

void win::restore() {
  if (type != 1) return;
  m.hidemouseptr();
  // The whole screen is wiped because the restored window covers only part of it.
  drwrct(1, 1, maxx, maxy, LIGHTGRAY);
  // The corners must be back before trans, which only grows the rectangle it finds. The kind
  // becomes 0, even for a window that was placed with sxy before it was maximized.
  set_corners(oldsize[0], oldsize[1], oldsize[2], oldsize[3]);
  type = 0;
  trans();
  showbody();
  m.showmouseptr();
}

void win::toggle_size() {
  if (type == 1) {
    restore();
  } else {
    maximize();
  }
}

// ---------------------------------------------------------- win_buttons ---

namespace {

// It is negative so that it cannot clash with a button number, which starts at 1, or with 0 for no
// target.
constexpr int kCloseBox = -1;  // press_target: the close box

}  // namespace

// Starting with the bit set forces at least one read. The pointer is left shown, so a caller that
// paints next has to hide it.
void wait_for_release() {
  m.showmouseptr();
  int pressed = 1, x = 0, y = 0;
  while (pressed & 1) m.getmousepos(pressed, x, y);
}

win_buttons::win_buttons() {
  setwait(0);
  settheme(1);
}

// Buttons are numbered from 1. Any other number gives null, including a choice of 0, and callers
// test for that.
button* win_buttons::at(int number) {
  return number >= 1 && number <= buts ? &b[number - 1] : nullptr;
}

// The new array replaces the old one, so labels and colours set before are lost and pointers from
// at no longer hold. A negative count gives no buttons.
void win_buttons::sb(int n) {
  const int count = std::clamp(n, 0, static_cast<int>(std::numeric_limits<std::int16_t>::max()));
  b = count > 0 ? std::make_unique<button[]>(static_cast<std::size_t>(count)) : nullptr;
  buts = to16(count);
  setwait(0);
}

void win_buttons::sbt(int i, std::string_view s) {
  if (button* target = at(i)) target->settext(s);
}

void win_buttons::set_colours() {
  for (int k = 1; k <= buts; ++k) at(k)->setcols(t.buti, t.buta);
}

void win_buttons::settheme(int th) {
  win::settheme(th);
  set_colours();
}

// Three columns stand at the quarter points: a width of 400 puts them 100, 200 and 300 pixels from
// the left edge. With four to six buttons, the first three move up to y2 - 60. Buttons after the
// sixth are not moved.
void win_buttons::place_buttons() {
  if (buts <= 0) return;
  const int step = (x2 - x1) / 4;
  for (int k = 1; k <= std::min<int>(buts, 6); ++k) {
    if (buts <= 3) {
      at(k)->setxy(x1 + k * step, y2 - 30);
    } else if (k <= 3) {
      at(k)->setxy(x1 + k * step, y2 - 60);
    } else {
      at(k)->setxy(x1 + (k - 3) * step, y2 - 30);
    }
  }
}

void win_buttons::trans() {
  win::trans();
  set_colours();
  // Three or more buttons need room: the window becomes 500 wide, from 69 to 569 on a 640-pixel
  // screen, and the columns stand 125 apart. This overrides a left edge chosen with sxy.
  if (buts >= 3 && x2 - x1 < 450) {
    x1 = to16(getmaxx() / 2 - 250);
    x2 = to16(getmaxx() / 2 + 250);
  }
  place_buttons();
  // win::trans built the polygon before the widening, so it is built again from the final corners.
  setrect(x1, y1, x2, y1, x2, y2, x1, y2);
}

void win_buttons::draw() {
  trans();
  win::showbody();
  show();
}

void win_buttons::show() { pick(true, {}); }

void win_buttons::draw_row() {
  for (int k = 1; k <= buts; ++k) {
    at(k)->setstate(k == choice ? 1 : 0);
    at(k)->draw();
  }
}

// Returns kCloseBox, a button number, or 0. A press on the maximize box is dealt with here and
// also returns 0. All bounds are strict, so the column x2 - 13 between the two boxes belongs to
// neither.
int win_buttons::press_target(int x, int y, bool maximize_box) {
  if (x2 - 13 < x && x < x2 && y1 < y && y < y1 + 13) return kCloseBox;
  if (maximize_box && getresizeable() && x2 - 27 < x && x < x2 - 13 && y1 < y && y < y1 + 13) {
    if (gettype() == 1) {
      restore();
    } else {
      maximize();
    }
    // The corners have changed and the body was painted over the buttons, so they are placed and
    // drawn again.
    trans();
    draw_row();
    // One press toggles once, however long the button is held.
    wait_for_release();
    return 0;
  }
  for (int k = 1; k <= buts; ++k) {
    if (at(k)->mouseover(x, y)) return k;
  }
  return 0;
}

// Right and Left wrap around; Up and Down step by a row of three. With five buttons, Down takes 2
// to 5 but leaves 3 alone. From choice 0 Right goes to 1 and Left does nothing. The 0 byte before
// an extended key's scan code matches no case.
void win_buttons::move_highlight(int byte) {
  switch (byte) {
    case key::kRight:
      if (choice < buts) {
        ++choice;
      } else if (choice == buts) {
        choice = 1;
      }
      break;
    case key::kLeft:
      if (choice > 1) {
        --choice;
      } else if (choice == 1) {
        choice = buts;
      }
      break;
    case key::kUp:
      if (choice > 3) choice = to16(choice - 3);
      break;
    case key::kDown:  // only onto a button that exists
      if (choice <= 3 && choice + 3 <= buts) choice = to16(choice + 3);
      break;
    default:
      break;
  }
}

// Plays the press of a button picked by mouse: the old highlight goes out, and the new button
// stays down, with the tone on, until the release.
void win_buttons::show_pick(int oldchoice) {
  if (choice != oldchoice) {
    if (button* old = at(oldchoice)) {
      old->setstate(0);
      old->draw();
    }
  }
  sound(500);
  // A hook that ran in this poll may have changed `choice` or the buttons.
  if (button* picked = at(choice)) {
    picked->setstate(-1);
    picked->draw();
  }
  wait_for_release();
  m.hidemouseptr();
  if (button* picked = at(choice)) {
    picked->setstate(1);
    picked->draw();
  }
  nosound();
}

// after_poll runs once in each round of polling and may be empty. The result is left in choice:
// the picked button, or 0 for the close box and Esc.
void win_buttons::pick(bool maximize_box, const std::function<void()>& after_poll) {
  // With buttons present the loop below does the waiting, so the plain wait in win::show must not
  // swallow the first click or key.
  if (buts > 0) setwait(0);
  win::show();
  bool flag = false;
  while (!flag) {
    draw_row();
    bool clk = false, key = false;
    int hit = 0;
    int oldchoice = choice;
    while (!clk && !key) {
      int pressed = 0, x = 0, y = 0;
      // The show is repeated each round because a press hides the pointer; while it is visible, a
      // further show changes nothing.
      m.showmouseptr();
      m.getmousepos(pressed, x, y);
      if (pressed & 1) {
        m.hidemouseptr();
        const int target = press_target(x, y, maximize_box);
        if (target == kCloseBox) {
          // Whatever comes next must not take this press for its own; a key
          // typed while it was held is left for it.
          wait_for_release();
          m.hidemouseptr();
          choice = 0;
          return;
        }
        if (target > 0) {
          // The old choice is kept because show_pick needs it to find the button whose highlight
          // must go out.
          oldchoice = choice;
          choice = to16(target);
          hit = key::kEnter;
          clk = true;
        } else if (target == 0 && take_press(x, y)) {
          return;
        }
      }
      key = kbhit() != 0;
      if (after_poll) {
        after_poll();
        // A hook that drew a window of its own may have read the key.
        if (key) key = kbhit() != 0;
      }
    }
    if (key) {
      hit = getch();
      // Enter accepts the current choice at once. Only a click sets hit to kEnter and goes on to
      // show_pick.
      if (hit == key::kEnter) return;
      if (hit == key::kEsc) {
        choice = 0;
        return;
      }
      // take_key sees the byte before the arrows do and can end the loop by returning true.
      if (take_key(hit)) return;
      move_highlight(hit);
      sound(100);
      nosound();
    }
    if (hit == key::kEnter) {
      show_pick(oldchoice);
      flag = true;
    }
  }
}

// ------------------------------------------------------------ win_input ---

win_input::win_input() = default;

void win_input::sip(std::string_view s) { set_text(ip, s); }

void win_input::trans() {
  // The corners are settled before the texts are set, so these affect the size only at the next
  // draw. They then need 158 by 348 pixels, which the default window has.
  win::trans();
  stl("  INPUT...");
  stx(6, "Please input...");
  stx(7, "Hit ENTER to accept or ESC to cancel.");
  setwait(0);
}

void win_input::draw() {
  trans();
  showbody();
  show();
}

void win_input::show() {
  m.hidemouseptr();
  // The button is only a picture: nothing below reads the mouse.
  button ok;
  ok.setxy((x2 - x1) / 2 + x1, y1 + 150);
  ok.settext(" OK ");
  ok.setstate(1);
  ok.draw();
  // Both prompts rely on ok.draw having left the colour BLACK and the small font at size 5.
  outtextxy(x1 + 10, y1 + 35, "Please Enter");
  outtextxy(x1 + 110, y1 + 35, text_of(ip));
  drwrct(x1 + 10, y1 + 60, (x2 - x1) - 20, 20, BLACK);

  const int base = y1 + 80;  // the underline row
  // One place in the field is held back, so typing ends by itself at the limit, with cancelled
  // still false.
  const std::size_t limit = inpt.size() - 1;
  int x = x1 + 10;
  std::string typed;
  setcolor(WHITE);
  line(x, base, x + 10, base);
  cancelled = false;
  bool scan_code = false;  // the byte follows an extended key's 0
  while (typed.size() < limit) {
    const int byte = getch();
    // Code page 437's letters (0x80 and up) type as themselves; an extended
    // key's scan code that high is no letter.
    const bool letter = (byte >= 32 && byte <= 126) || (byte >= 0x80 && !scan_code);
    // This is set after the test above, which needs to know about the previous byte. Only scan
    // codes from 0x80 up are refused; lower ones in the printable range are typed as characters.
    scan_code = byte == key::kExtended;
    if (byte == key::kEnter || byte == key::kEsc) {
      cancelled = byte == key::kEsc;
      break;
    }
    if (byte == key::kBackspace && !typed.empty()) {
      setcolor(BLACK);
      // x is the left edge of the next free cell, so the erased one starts at x - 10. Its repaint
      // includes the underline row, and the new underline goes one cell further left.
      drwrct(x - 10, y1 + 60, 10, 20, BLACK);
      setcolor(WHITE);
      line(x - 20, base, x - 10, base);
      x -= 10;
      typed.pop_back();
    } else if (letter) {
      setcolor(WHITE);
      outtextxy(x, y1 + 60, std::string(1, static_cast<char>(byte)));
      x += 10;
      line(x, base, x + 10, base);
      typed.push_back(static_cast<char>(byte));
    }
  }
  // The text is stored after Esc too, so a caller has to look at cancelled before using it.
  set_text(inpt, typed);
}

std::string_view win_input::getinput() const { return text_of(inpt); }

// ------------------------------------------------------------- win_func ---

void win_func::setfunc(int a) { func = a != 0 ? 1 : 0; }

void win_func::draw() {
  // Clearing this makes initfunc run again each time the window is drawn.
  init = 0;
  win_buttons::trans();
  showbody();
  show();
}

void win_func::show() {
  // With false the maximize box does not respond. The hooks run between polls, so input waits for
  // as long as they take.
  pick(false, [this] { run_hooks(); });
}

void win_func::run_hooks() {
  // Hooks are off unless setfunc was given a nonzero value. initfunc runs once, before the first
  // winfunc, and from inside the polling loop, when the window is already painted.
  if (func != 1) return;
  if (init == 0) {
    initfunc();
    init = 1;
  }
  winfunc();
}

}  // namespace orb
