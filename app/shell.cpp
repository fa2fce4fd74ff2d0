#include "app/shell.h"

#include <cstdint>
#include <string>
#include <utility>

#include "app/appointments.h"
#include "app/desktools.h"
#include "app/desktop.h"
#include "app/diary.h"
#include "app/settings.h"
#include "platform/console.h"
#include "platform/fonts.h"
#include "platform/graphics.h"
#include "platform/keys.h"

namespace orb {

// ---------------------------------------------------------------------------
// The introduction tour

namespace {

void build_first_page(win_buttons& page) {
  page.stl("Introduction");
  set_lines(page, {
                      {1, "A Graphical User Interface is the most coveted"},
                      {2, "asset of any application."},
                      {3, "But the C language has no built-in means for creating"},
                      {4, "GUIs. So most of our graphical apps are written with"},
                      {5, "the Windows API or some toolkit like GTK,QT,Motif etc."},
                      {6, "But using these tools is not very easy, specially"},
                      {7, "for small applications. Moreover, they can only run on"},
                      {8, "top of some other graphical environment like X, or Windows"},
                      {9, "and are resource hungry."},
                      {10, "All of us know the graphics library, the Borland Graphics"},
                      {11, "Interface(BGI) library and have probably used it in our"},
                      {12, "beginner projects. It provides a set of primitive functions"},
                      {13, "to draw lines, rectangles, fills etc on VGA display."},
                  });
  page.sb(1);
  page.sbt(1, "Next");
}

void build_second_page(win_buttons& page) {
  page.stl("Introduction  ..contd");
  set_lines(page, {
                      {1, "This project aimed at creating a GUI framework from"},
                      {2, "scratch using BGI library, which can make creating GUIs"},
                      {3, "really simple for all of your own programs. The"},
                      {4, "smallest piece of code to create and display a window is:"},
                      {6, "win myWindow;"},
                      {7, "myWindow.stl('The Title of myWindow');"},
                      {8, "myWindow.stx(1,'Here goes the body text.');"},
                      {9, "myWindow.draw();"},
                      {11, "Press next to view th output of this window."},
                  });
  page.sb(2);
  page.sbt(1, "Back");
  page.sbt(2, "Next");
  page.choice = 2;
}

void show_sample_window() {
  win my_window;
  my_window.stl("The Title of myWindow");
  my_window.stx(1, "Here goes the body text.");
  my_window.draw();
}

void show_usefulness_page() {
  win page;
  page.stl("Usefulness of this project");
  set_lines(page, {
                      {1, "As this project uses only BGI graphics, there is"},
                      {2, "there is no need of Windows or X. Infact there is"},
                      {3, "no need of an installed operating system!"},
                      {4, "A bootable FreeDOS diskette is all you need to run"},
                      {5, "your application."},
                      {6, "The programs created are not resource hungry, and"},
                      {7, "can be ported to wherever a port ofthe BGI library"},
                      {8, "exists. Depending on your program, the minimum"},
                      {9, "hardware requirements are a 286 with a VGA card."},
                      {11, "Here is an implementation of this class in a project"},
                      {12, "called ORB (Orderly Routine Bookkeeper). Built in Turbo"},
                      {13, "C++ running over DOS, it gives the look of a windows"},
                      {14, "program."},
                  });
  page.draw();
}

}  // namespace

void demo_win() {
  win_buttons first;
  win_buttons second;
  build_first_page(first);
  build_second_page(second);
  paint();
  first.draw();
  paint();
  second.draw();
  while (second.choice == 1) {
    paint();
    first.draw();
    paint();
    second.draw();
  }
  paint();
  show_sample_window();
  paint();
  show_usefulness_page();
  cleardevice();
}

// ---------------------------------------------------------------------------
// The desktop clock and the alarm

namespace {

bool in_time_close_box(int x, int y) { return 627 < x && x < 640 && 150 < y && y < 163; }

std::string number(int n) { return std::to_string(n); }

// The clock's text on the screen; empty when the Time window has been drawn
// afresh.
std::string shown_clock;

void write_alarm_time() {
  if (the_alarm.shown == alarm_time) return;
  // Another alarm (armed after another program wrote to the diary, or on a
  // new day) replaces the old text instead of being written over it.
  if (the_alarm.shown) {
    setcolor(themes[2].bak);
    drwrct(550, 228, 80, 20, themes[2].bak);
    setcolor(YELLOW);
  }
  outtextxy(480, 230, "ALARM :");
  the_alarm.shown = alarm_time;
  if (alarm_time.hrs > 24) {
    outtextxy(550, 230, "NO ALARM");
    return;
  }
  outtextxy(585, 230, number(alarm_time.hrs) + ":");
  outtextxy(610, 230, number(alarm_time.min));
}

// How long the clock may pause: until its next second, or not at all while
// it does not show the current time.
unsigned ms_until_clock_changes() {
  dos_time now;
  gettime(&now);
  if (clock_text(now) != shown_clock) return 0;
  return static_cast<unsigned>(100 - now.ti_hund) * 10;
}

// Stops the clock for this run when its close box is pressed; true then.
bool close_box_pressed(main_window& window) {
  int button = 0, x = 0, y = 0;
  m.getmousepos(button, x, y);
  if (!(button & 1) || !in_time_close_box(x, y)) return false;
  wait_for_release();
  m.hidemouseptr();
  window.func = 0;
  ini.rtc = 0;
  window_rings(false);
  // Repainted, not run again: the window's own loop goes on and takes the
  // next click.
  window.showbody();
  for (int k = 0; k < window.buts; ++k) window.b[static_cast<std::size_t>(k)].draw();
  m.showmouseptr();
  return true;
}

// Width in pixels of a body line, in the font the window's body uses.
int body_text_width(std::string_view text) {
  constexpr fonts::Face kBodyFace = fonts::Face::Small;
  return fonts::text_width(kBodyFace, fonts::text_scale(kBodyFace, 6), text);
}

// The alarm window's line under the time: `name`, the name of what rings,
// and how many more share the minute, the name cut short with "..." where
// the line would pass `width` pixels.
std::string what_rings_line(std::string name, std::uint64_t sharing, int width) {
  const std::string more =
      sharing > 1 ? " and " + std::to_string(sharing - 1) + " more" : std::string();
  const auto line = [&](std::string_view cut) {
    return std::string("   ").append(name).append(cut).append(more);  // under "A L A R M"
  };
  if (body_text_width(line("")) <= width) return line("");
  while (!name.empty() && body_text_width(line("...")) > width) name.pop_back();
  return line("...");
}

// Line 4 of the alarm window names the appointments of the alarm's minute
// on its day, within the window as its other lines lay it out. A diary that
// cannot be read now names none: the alarm rings all the same.
void name_what_rings(win& alert) {
  std::string first;
  std::uint64_t sharing = 0;
  const Failure unread =
      for_each_appointment_at(the_alarm.day, alarm_time, [&](const appo& record) {
        if (sharing++ == 0) first = text_of(record.name);
      });
  if (unread || sharing == 0) return;
  alert.trans();
  constexpr int kMargins = 2 * 10;  // the body's text starts 10 pixels in
  alert.stx(4, what_rings_line(std::move(first), sharing, alert.x2 - alert.x1 - kMargins));
}

void sound_siren() {
  request_attention();
  while (!kbhit()) {
    for (int hz = 440; hz <= 1990; hz += 50) {
      sound(static_cast<unsigned>(hz));
      if (kbhit()) break;
      delay(100);
    }
  }
  nosound();
}

}  // namespace

void main_window::initfunc() {
  win time_window;
  time_window.settheme(2);
  time_window.st(4);
  time_window.stl("Time");
  time_window.sxy(475, 150, 5, 20);
  time_window.setwait(0);
  m.hidemouseptr();
  time_window.draw();
  shown_clock.clear();
  the_alarm.shown.reset();
  m.showmouseptr();
}

void main_window::winfunc() {
  if (!ini.rtc || close_box_pressed(*this)) return;
  // The texts keep one look whatever the last drawing left in force.
  setcolor(YELLOW);
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  write_alarm_time();
  // The pause paces the clock; it ends early when the user acts, so that a
  // press on the main screen shows at once.
  delay_until_input(ms_until_clock_changes());
  dos_time now;
  gettime(&now);
  gettime(&now);
  const std::string time_text = clock_text(now);
  if (time_text != shown_clock) {
    drwrct(480, 180, 150, 20, BLACK);
    setcolor(YELLOW);
    outtextxy(485, 180, time_text);
    shown_clock = time_text;
  }
  if (alarm_due(now)) alarm(time_text, this);
}

namespace {

void ring_once(std::string_view timestr) {
  win alert;
  alert.stl("ORB ALARM !!");
  alert.settheme(2);
  alert.stx(3, "   A L A R M            ");
  alert.atx(3, timestr);
  alert.stx(5, "             Hit a key to stop.");
  name_what_rings(alert);
  alert.setwait(0);
  alert.draw();
  sound_siren();
  alarm_rang();
}

}  // namespace

void alarm(std::string_view timestr, win* a) {
  ring_once(timestr);
  // Alarms whose minutes passed meanwhile (another screen was open) ring
  // next, each with its own siren: the key that stopped one is taken, so it
  // does not stop the next as well. The last one's key is left, as always.
  dos_time now;
  gettime(&now);
  while (alarm_due(now)) {
    discard_keystroke();
    ring_once(clock_text(now));
    gettime(&now);
  }
  a->showbody();
  shown_clock.clear();
  the_alarm.shown.reset();
}

// ---------------------------------------------------------------------------
// The main screen

void build_main_window(main_window& window) {
  window.st(1);
  window.settheme(theme_index(ini.theme));
  window.stl("Welcome to V.A.D.");
  window.stx(2, "Welcome ");
  window.atx(2, text_of(ini.name));
  set_lines(window, {
                        {4, "ORB, your friendly and easy to use assistant is at your service."},
                        {6, "ORB (Orderly Routine Bookkeeper) is a friendly and"},
                        {7, "easy to use way to organise yourself and manage your "},
                        {8, "time properly."},
                        {14, "Select Help from the Options Menu for more help"},
                        {15, "Please choose one of the sections below :"},
                    });
  window.sb(6);
  const char* labels[] = {"DIARY", "CALENDAR", "CLOCK", "CALCULATOR", "OPTIONS", "EXIT"};
  for (int k = 1; k <= 6; ++k) window.sbt(k, labels[k - 1]);
  window.setfunc(ini.rtc);
}

void apply_settings(main_window& window) {
  window.setfunc(ini.rtc);
  window.stx(2, "Hi ");
  window.atx(2, text_of(ini.name));
  window.atx(2, ",");
  window.settheme(theme_index(ini.theme));
}

namespace {

bool exit_confirmed() {
  win_buttons confirm;
  confirm.settheme(2);
  confirm.stl("Exit Confirmation...");
  confirm.stx(1, "DO YOU REALLY WANT TO EXIT ??");
  confirm.sb(2);
  confirm.sbt(1, "YES");
  confirm.sbt(2, "NO");
  confirm.draw();
  return confirm.choice == 1;
}

}  // namespace

void main_screen() {
  main_window mainscr;
  build_main_window(mainscr);
  bool exit = false;
  while (!exit) {
    tell_sync_failure();
    // The alarm rings only while the main screen waits with its clock.
    window_rings(mainscr.func != 0);
    mainscr.draw();
    window_rings(false);
    tell_sync_failure();
    switch (mainscr.choice) {
      case 1:
        diary();
        break;
      case 2:
        calendar();
        break;
      case 3:
        showtime();
        break;
      case 4:
        calculator();
        break;
      case 5:
        options();
        apply_settings(mainscr);
        break;
      default:
        paint();
        mainscr.choice = 1;
        exit = exit_confirmed();
        break;
    }
  }
}

void today_alert(int count) {
  win alert;
  alert.setresizeable(1);
  alert.settheme(theme_index(ini.theme));
  alert.stl("ORB Alert !!!");
  alert.stx(3, "    You have ");
  alert.atx(3, number(count));
  alert.atx(3, " appointments");
  alert.stx(5, "    Scheduled for Today.");
  alert.draw();
}

// ---------------------------------------------------------------------------
// The animations

namespace {

constexpr std::array<int, 20> kStarOutline = {0,  31, 33, 31, 43, 0,  53, 31, 86, 31,
                                              62, 50, 70, 81, 43, 62, 16, 81, 27, 50};

void logo_screen() {
  setfillstyle(LTBKSLASH_FILL, LIGHTBLUE);
  floodfill(5, 5, getmaxcolor());
  setlinestyle(DOTTED_LINE, 0, THICK_WIDTH);
  setcolor(BLACK);
  rectangle(1, 1, 638, 478);
  rectangle(5, 5, 633, 473);
  moveto(120, 100);
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 7);
  setcolor(YELLOW);
  outtext("WELCOME TO");
  line(120, 170, 500, 170);
  moveto(50, 200);
  settextstyle(GOTHIC_FONT, HORIZ_DIR, 10);
  setcolor(RED);
  outtext("V . A . D");
}

void growing_square() {
  setfillstyle(SOLID_FILL, DARKGRAY);
  for (int step = 0; step < kSquareSteps; ++step) {
    const std::array<int, 8> sqr = square_at(step);
    fillpoly(4, sqr.data());
    delay(100);
  }
}

void acknowledgement() {
  win ack;
  ack.settheme(2);
  ack.stl("Acknowledgement....");
  set_lines(ack, {
                     {1, "ORB was written by the V.A.D. team,"},
                     {2, "who thank their teachers and friends"},
                     {3, "for their help and patience."},
                     {6, "It is built on a small window toolkit"},
                     {7, "of its own, drawn with nothing but"},
                     {8, "the BGI graphics library."},
                 });
  ack.draw();
}

}  // namespace

// Step k moves every edge out by 20·k more than step k-1 did: 10·k·(k+1)
// in all.
std::array<int, 8> square_at(int step) {
  const int moved = 10 * step * (step + 1);
  const int left = 300 - moved, top = 220 - moved, right = 340 + moved, bottom = 260 + moved;
  return {left, top, right, top, right, bottom, left, bottom};
}

void star::draw(int x, int y, int c) {
  for (std::size_t i = 0; i < p.size(); i += 2) {
    p[i] = kStarOutline[i] + x;
    p[i + 1] = kStarOutline[i + 1] + y;
  }
  setfillstyle(SOLID_FILL, c);
  fillpoly(10, p.data());
}

void star::rain() {
  for (int l = 0; l <= 52; l += 52) {
    const int columns = 6 - l / 52;
    for (int k = 0; k < columns; ++k) {
      const int x = l + 105 * k;
      for (const int row : {5, 96, 197, 298}) {
        draw(x, l + row, rand() % 14 + 1);
        delay(50);
      }
      if (l < 50) draw(x, l + 399, rand() % 14 + 1);
    }
  }
}

void startup_animation(star& s) {
  logo_screen();
  getch();
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  s.rain();
  delay(200);
  growing_square();
  acknowledgement();
}

// ---------------------------------------------------------------------------
// Entry and shutdown

namespace {

// Opens the screen; on failure says why on the text screen.
bool open_graphics() {
  int gd = DETECT;
  int gm = 0;
  initgraph(gd, gm, "\\tc\\bgi");
  const int error = graphresult();
  if (error == grOk) return true;
  clrscr();
  cputs("Graphics Error : ");
  cputs(grapherrormsg(error));
  return false;
}

}  // namespace

int orb_main() {
  if (!open_graphics()) return 1;
  demo_win();
  ini = read_ini();
  star s;
  if (ini.start_graphic) startup_animation(s);
  paint();
  const int today = getapps();
  if (today > 0) today_alert(today);
  main_screen();
  if (ini.end_graphic) s.rain();
  closegraph();
  restorecrtmode();
  return 0;
}

}  // namespace orb
