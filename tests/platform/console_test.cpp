// The console services on the headless host: keyboard buffer, virtual time,
// speaker log, the scripted mouse, the generator and console text.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/mousedrv.h"

namespace orb {
namespace {

// `site` is the test's read: the poll layer tells a loop's rounds by it.
regs call_driver(std::int16_t function, const ReadSite& site = ReadSite::here()) {
  regs in, out;
  in.ax = function;
  mouse_interrupt(in, out, site);
  return out;
}

TEST(Keyboard, ExtendedKeysArriveAsZeroThenScanCode) {
  HeadlessHost& h = use_headless_host();
  h.key('a').ext(key::kUp).key(key::kEnter);
  EXPECT_EQ(getch(), 'a');
  EXPECT_TRUE(kbhit());
  EXPECT_TRUE(kbhit()) << "kbhit does not consume";
  EXPECT_EQ(getch(), key::kExtended);
  EXPECT_EQ(getch(), key::kUp);
  EXPECT_EQ(getch(), key::kEnter);
}

TEST(Keyboard, WaitingWithAnEmptyScriptFailsClearly) {
  use_headless_host();
  try {
    getch();
    FAIL() << "getch returned without input";
  } catch (const ScriptExhausted& e) {
    EXPECT_NE(std::string(e.what()).find("getch"), std::string::npos) << e.what();
  }
}

TEST(VirtualClock, MovesByDelayAndIdlePolls) {
  HeadlessHost& h = use_headless_host();
  h.set_local_time({2002, 12, 31, 23, 59, 59, 0});
  delay(1500);
  EXPECT_EQ(h.now_ms(), 1500u);
  dos_date d;
  dos_time t;
  getdate(&d);
  gettime(&t);
  EXPECT_EQ(d.da_year, 2003);
  EXPECT_EQ(d.da_mon, 1);
  EXPECT_EQ(d.da_day, 1);
  EXPECT_EQ(t.ti_hour, 0);
  EXPECT_EQ(t.ti_min, 0);
  EXPECT_EQ(t.ti_sec, 0);
  EXPECT_EQ(t.ti_hund, 50);

  h.wait(40).key('x');
  EXPECT_EQ(getch(), 'x');
  EXPECT_EQ(h.now_ms(), 1540u) << "a scripted wait is spent in idle polls";
}

TEST(Speaker, LogsEveryChangeWithItsTime) {
  HeadlessHost& h = use_headless_host();
  sound(100);
  nosound();
  delay(10);
  sound(500);
  delay(300);
  nosound();
  EXPECT_EQ(h.speaker_text(), "100 Hz at 0 ms\noff at 0 ms\n500 Hz at 10 ms\noff at 310 ms\n");
}

TEST(MouseDriver, PointerCounterAndScriptedClicks) {
  HeadlessHost& h = use_headless_host();
  EXPECT_FALSE(mouse_pointer_visible()) << "hidden after reset";
  call_driver(1);
  EXPECT_TRUE(mouse_pointer_visible());
  call_driver(1);
  call_driver(2);
  EXPECT_FALSE(mouse_pointer_visible()) << "a second show while shown changes nothing";
  call_driver(2);
  call_driver(1);
  EXPECT_FALSE(mouse_pointer_visible()) << "two hides need two shows";

  h.click(100, 200, 50);
  regs seen = call_driver(3);
  EXPECT_EQ(seen.bx & 1, 1);
  EXPECT_EQ(seen.cx, 100);
  EXPECT_EQ(seen.dx, 200);
  const std::uint64_t pressed_at = h.now_ms();
  while (call_driver(3).bx & 1) {
  }
  EXPECT_EQ(h.now_ms() - pressed_at, 50u) << "the button is held for the scripted time";
}

// One reader of a loop: notes each new state the driver gives it. Each
// call passes its own place, as the program's reads are each on a line of
// their own.
void read_into(std::vector<std::string>& saw, const ReadSite& site = ReadSite::here()) {
  const regs r = call_driver(3, site);
  const std::string state =
      std::string((r.bx & 1) ? "down " : "up ") + std::to_string(r.cx) + "," + std::to_string(r.dx);
  if (saw.empty() || saw.back() != state) saw.push_back(state);
}

// A quick click brings its press and release in one pump; a loop with two
// readers in a round (a hook's read, a key check, the loop's own read) must
// each see the press, then the release, in order.
TEST(MouseDriver, PressAndReleaseInOnePumpAreBothSeenInOrder) {
  HeadlessHost& h = use_headless_host();
  h.tap(100, 200).tap(300, 400).wait(50).key('q');  // the key ends the loop
  std::vector<std::string> hook_saw, loop_saw;
  for (bool key = false; !key;) {
    read_into(hook_saw);
    key = kbhit() != 0;
    read_into(loop_saw);
  }
  const std::vector<std::string> expected = {"down 100,200", "up 100,200", "down 300,400",
                                             "up 300,400"};
  EXPECT_EQ(hook_saw, expected);
  EXPECT_EQ(loop_saw, expected);
}

// Reads added to a loop change nothing: with six reads in a round, each one
// still sees every press and every release, however the clicks fall.
TEST(MouseDriver, EveryReadOfALongerRoundSeesEachClick) {
  HeadlessHost& h = use_headless_host();
  h.tap(100, 200).wait(3).tap(300, 400).tap(50, 60).wait(50).key('q');
  std::array<std::vector<std::string>, 6> saw;
  for (bool key = false; !key;) {
    read_into(saw[0]);
    read_into(saw[1]);
    key = kbhit() != 0;
    read_into(saw[2]);
    read_into(saw[3]);
    read_into(saw[4]);
    read_into(saw[5]);
  }
  const std::vector<std::string> expected = {"down 100,200", "up 100,200", "down 300,400",
                                             "up 300,400",   "down 50,60", "up 50,60"};
  for (std::size_t r = 0; r < saw.size(); ++r) EXPECT_EQ(saw[r], expected) << "read " << r;
}

TEST(Keyboard, KeysTypedAtOnceArriveInOrder) {
  HeadlessHost& h = use_headless_host();
  h.keys_at_once("ab").ext(key::kUp);
  std::string typed;
  for (int i = 0; i < 4; ++i) typed += static_cast<char>(getch());
  EXPECT_EQ(typed, std::string("ab\0H", 4));
}

TEST(Generator, NeverSeededSequenceRepeatsAfterReset) {
  use_headless_host();
  const int first[] = {rand(), rand(), rand()};
  EXPECT_EQ(first[0], 346);
  EXPECT_EQ(first[1], 130);
  EXPECT_EQ(first[2], 10982);
  reset_rand();
  EXPECT_EQ(rand(), first[0]);
}

TEST(ConsoleText, DrawnInCellsWhileGraphicsAreOn) {
  HeadlessHost& h = use_headless_host();
  cputs("before ");
  int gd = DETECT, gm = 0;
  initgraph(gd, gm, "");
  gotoxy(46, 14);
  cputs("\xDB");  // a full block fills its whole cell
  EXPECT_EQ(getpixel(8 * 45, 16 * 13), WHITE);
  EXPECT_EQ(getpixel(8 * 45 + 7, 16 * 13 + 15), WHITE);
  EXPECT_EQ(getpixel(8 * 46, 16 * 13), BLACK);
  cputs("\n\xDB");
  EXPECT_EQ(getpixel(0, 16 * 14 + 8), WHITE) << "a line break goes to column 1";
  closegraph();
  cputs("after");
  EXPECT_EQ(h.text_output(), "before after");
}

}  // namespace
}  // namespace orb
