// The button dialog: the row layouts, the key table, the mouse picks with
// their sounds, and the pointer state each way out leaves.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/mousedrv.h"
#include "screen_fixture.h"
#include "toolkit/winclass.h"

namespace orb {
namespace {

// Runs the button dialog against scripted input and checks its layout, choice, sounds and pointer.
// Keys and mouse actions are queued on `host` first, then `draw` plays them and returns once the
// dialog has been left, so checks on the open window sit in `then` callbacks within the script.
// The layout and colour tests need no input and call `trans` alone. Tests that run the dialog in a
// loop take a fresh screen for each round.
class WinButtonsTest : public ScreenTest {};

// `sb` has to come first because it resets the labels. Labels are numbered from 1, while the array
// `b` starts at 0.
void give_buttons(win_buttons& d, int n) {
  d.sb(n);
  for (int k = 1; k <= n; ++k) d.sbt(k, "Button " + std::to_string(k));
}

// A key click is logged as a change to 100 Hz followed by one to off, and a mouse pick sounds at
// 500 Hz, so counting the 100 Hz entries gives the key clicks alone.
int clicks(const HeadlessHost& h) {
  int n = 0;
  for (const SpeakerChange& c : h.speaker_log()) n += c.hz == 100;
  return n;
}

struct Centre {
  int x, y;
  bool operator==(const Centre&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Centre& c) {
  return out << "(" << c.x << ", " << c.y << ")";
}

std::vector<Centre> centres(const win_buttons& d) {
  std::vector<Centre> at;
  for (int k = 0; k < d.buts; ++k)
    at.push_back({d.b[static_cast<std::size_t>(k)].x, d.b[static_cast<std::size_t>(k)].y});
  return at;
}

TEST_F(WinButtonsTest, RowLayouts) {
  // The centres stand at whole quarters of the window's width, rounded down. From x1 69 to x2 569
  // a quarter is 125, giving 194, 319 and 444; full screen it is 638 / 4 = 159, giving 160, 319
  // and 478. A second row pushes the first one up by 30.
  const struct {
    bool full_screen;
    int buttons;
    int x1, x2;
    std::vector<Centre> centres;
  } cases[] = {
      {false, 1, 119, 519, {{219, 309}}},
      {false, 2, 119, 519, {{219, 309}, {319, 309}}},
      {false, 3, 69, 569, {{194, 309}, {319, 309}, {444, 309}}},
      {false, 6, 69, 569, {{194, 279}, {319, 279}, {444, 279}, {194, 309}, {319, 309}, {444, 309}}},
      {true, 1, 1, 639, {{160, 449}}},
      {true, 2, 1, 639, {{160, 449}, {319, 449}}},
      {true, 3, 1, 639, {{160, 449}, {319, 449}, {478, 449}}},
      {true, 6, 1, 639, {{160, 419}, {319, 419}, {478, 419}, {160, 449}, {319, 449}, {478, 449}}},
  };
  for (const auto& c : cases) {
    win_buttons d;
    if (c.full_screen) d.st(1);
    give_buttons(d, c.buttons);
    d.trans();
    const std::string what =
        std::to_string(c.buttons) + (c.full_screen ? " full screen" : " centred");
    EXPECT_EQ(d.x1, c.x1) << what;
    EXPECT_EQ(d.x2, c.x2) << what;
    EXPECT_EQ(centres(d), c.centres) << what;
    EXPECT_EQ((std::vector<int>(d.rect.begin(), d.rect.end())),
              (std::vector<int>{d.x1, d.y1, d.x2, d.y1, d.x2, d.y2, d.x1, d.y2}))
        << what;
  }
}

TEST_F(WinButtonsTest, OnlyNarrowWindowsAreWidened) {
  // The two widths straddle the limit: 449 is widened to 500 and 450 stays as it is.
  for (const int width : {449, 450}) {
    win_buttons d;
    d.st(9);  // corners stay where they are put
    d.x1 = 100;
    d.x2 = static_cast<std::int16_t>(100 + width);
    give_buttons(d, 3);
    d.trans();
    EXPECT_EQ(d.x2 - d.x1, width < 450 ? 500 : width) << width;
  }
}

TEST_F(WinButtonsTest, ButtonsTakeTheWindowsScheme) {
  win_buttons d;
  d.settheme(0);
  give_buttons(d, 2);
  d.trans();
  EXPECT_EQ(d.b[0].c1, YELLOW);
  EXPECT_EQ(d.b[0].c2, RED);
  // No second `trans` follows, so the new colours must reach the buttons from `settheme` itself.
  d.settheme(2);
  EXPECT_EQ(d.b[1].c1, DARKGRAY) << "settheme reaches existing buttons";
  EXPECT_EQ(d.b[1].c2, RED);
}

TEST_F(WinButtonsTest, SetButtonsAgainStartsAfresh) {
  win_buttons d;
  give_buttons(d, 6);
  d.sb(2);
  EXPECT_EQ(d.buts, 2);
  EXPECT_EQ(text_of(d.b[1].text), "Hello");
  // Numbers outside 1 to `buts` are dropped without touching a label.
  d.sbt(3, "ignored");
  d.sbt(0, "ignored");
  d.sbt(1, "A label longer than twenty");
  EXPECT_EQ(text_of(d.b[0].text), "A label longer than ");
  // A negative count is taken as zero.
  d.sb(-4);
  EXPECT_EQ(d.buts, 0);
  EXPECT_EQ(d.wait, 0);
}

struct KeyCase {
  int buttons;
  int start;
  std::vector<std::uint8_t> bytes;  // before the closing Enter
  int choice;
};

TEST_F(WinButtonsTest, KeyTable) {
  using namespace key;
  // Left and right step by one and wrap at the ends. Up and down move by three and stay put when
  // the target is missing: with 4 buttons, down from 1 reaches 4, but from 2 it would need a
  // fifth. The letters M, P, H and K act as right, down, up and left, being the second bytes of
  // the extended arrow keys. With no choice (0), right gives 1 and down gives 3, while left and up
  // leave it at 0.
  const KeyCase cases[] = {
      {3, 1, {kRight}, 2},
      {3, 3, {kRight}, 1},
      {3, 1, {kLeft}, 3},
      {3, 2, {kLeft}, 1},
      {3, 2, {kUp}, 2},
      {3, 2, {kDown}, 2},
      {6, 2, {kDown}, 5},
      {6, 5, {kUp}, 2},
      {6, 2, {kUp}, 2},
      {6, 5, {kDown}, 5},
      {6, 6, {kRight}, 1},
      {6, 1, {kLeft}, 6},
      {4, 1, {kDown}, 4},
      {4, 2, {kDown}, 2},
      {5, 2, {kDown}, 5},
      {5, 3, {kDown}, 3},
      {6, 1, {'M'}, 2},
      {6, 1, {'P'}, 4},
      {6, 4, {'H'}, 1},
      {6, 1, {'K'}, 6},
      {6, 1, {kExtended, kRight}, 2},
      {3, 2, {kExtended}, 2},
      {3, 2, {'a'}, 2},
      {6, 0, {kRight}, 1},
      {6, 0, {kDown}, 3},
      {6, 0, {kLeft}, 0},
      {6, 0, {kUp}, 0},
      {6, 0, {}, 0},
      {6, 1, {kRight, kRight, kDown}, 6},
      {6, 1, {}, 1},
  };
  for (const KeyCase& c : cases) {
    // `clicks` counts the whole speaker log, so a case must not inherit the clicks of the one
    // before.
    fresh_screen();
    win_buttons d;
    give_buttons(d, c.buttons);
    d.choice = static_cast<std::int16_t>(c.start);
    for (const std::uint8_t byte : c.bytes) host->key(byte);
    host->key(key::kEnter);
    d.draw();
    std::string keys;
    for (const std::uint8_t byte : c.bytes) keys += std::to_string(byte) + " ";
    const std::string what =
        std::to_string(c.buttons) + " buttons from " + std::to_string(c.start) + ", keys " + keys;
    EXPECT_EQ(d.choice, c.choice) << what;
    // Bytes that change nothing click as well, such as a lone `kExtended` or 'a'; the closing
    // Enter does not.
    EXPECT_EQ(clicks(*host), static_cast<int>(c.bytes.size())) << what;
  }
}

TEST_F(WinButtonsTest, EachKeyByteClicksAndRedrawsTheRow) {
  win_buttons d;
  give_buttons(d, 3);
  host->key(key::kRight).wait(10).then([&] {
    // Forty pixels left of the centre is just inside the face, whose edge is at 42, and clear of
    // the label, so the pixel shows the plain face colour.
    EXPECT_EQ(getpixel(d.b[1].x - 40, d.b[1].y), d.b[1].c2) << "button 2 highlighted";
    EXPECT_EQ(getpixel(d.b[0].x - 40, d.b[0].y), d.b[0].c1) << "button 1 normal";
  });
  host->key(key::kEsc);
  d.draw();
  EXPECT_EQ(d.choice, 0);
  // One click for the right arrow and none for Esc.
  EXPECT_EQ(host->speaker_text(), "100 Hz at 0 ms\noff at 0 ms\n");
}

// Each way out, the choice it leaves, its sound and the pointer after it.
// Every way ends once the mouse button is up, the close box too, so that its
// press does not reach whatever is drawn next.
TEST_F(WinButtonsTest, WaysOut) {
  const struct {
    const char* what;
    std::function<void(HeadlessHost&)> script;
    int choice;
    bool pointer_visible;
    bool tone;
  } cases[] = {
      {"Enter", [](HeadlessHost& h) { h.key(key::kEnter); }, 2, true, false},
      {"Esc", [](HeadlessHost& h) { h.key(key::kEsc); }, 0, true, false},
      {"close box", [](HeadlessHost& h) { h.click(563, 145); }, 0, false, false},
      {"button 3", [](HeadlessHost& h) { h.click(444, 309); }, 3, false, true},
  };
  for (const auto& c : cases) {
    fresh_screen();
    win_buttons d;
    give_buttons(d, 3);
    // Neither 0 nor the default of 1, so a kept choice can be told from a cleared or reset one.
    d.choice = 2;
    c.script(*host);
    d.draw();
    EXPECT_EQ(d.choice, c.choice) << c.what;
    EXPECT_EQ(mouse_pointer_visible(), c.pointer_visible) << c.what;
    EXPECT_EQ(host->speaker_log().empty(), !c.tone) << c.what;
    EXPECT_TRUE(host->script_done()) << c.what << ": the release was taken";
  }
}

TEST_F(WinButtonsTest, ToneLastsAsLongAsTheHold) {
  win_buttons d;
  give_buttons(d, 3);
  // The tone starts with the press at 20 ms and stops with the release 300 ms later, at 320.
  host->wait(20).press(319, 309).wait(300).release(319, 309);
  d.draw();
  EXPECT_EQ(d.choice, 2);
  EXPECT_EQ(host->speaker_text(), "500 Hz at 20 ms\noff at 320 ms\n");
  EXPECT_EQ(d.b[1].state, 1) << "the picked button is left highlighted";
}

TEST_F(WinButtonsTest, PressedButtonIsShownUntilTheRelease) {
  win_buttons d;
  give_buttons(d, 3);
  host->press(444, 309).wait(50).then([&] {
    EXPECT_EQ(d.b[2].state, -1);
    // Ten above the centre is the BLACK top edge of a normal face. A pressed face starts two rows
    // lower, so the frame shows there instead.
    EXPECT_EQ(getpixel(444, 299), CYAN) << "the face moved down";
    EXPECT_EQ(getpixel(194 - 40, 309), d.b[0].c1) << "the old choice drawn normal";
  });
  host->release(444, 309);
  d.draw();
  EXPECT_EQ(d.choice, 3);
}

TEST_F(WinButtonsTest, DraggedOffAButtonStillPicksIt) {
  win_buttons d;
  give_buttons(d, 3);
  // The press alone decides the pick; where the pointer goes before the release does not matter.
  host->press(319, 309).wait(20).move(10, 10).wait(20).release(10, 10);
  d.draw();
  EXPECT_EQ(d.choice, 2);
}

TEST_F(WinButtonsTest, PressOnEmptySpaceDoesNothing) {
  win_buttons d;
  give_buttons(d, 3);
  // The wait lets the release be taken before Enter arrives, so the key is not already waiting
  // when the press is seen.
  host->press(300, 200).wait(50).release(300, 200).wait(5).key(key::kEnter);
  d.draw();
  EXPECT_EQ(d.choice, 1);
  EXPECT_TRUE(host->speaker_log().empty());
}

TEST_F(WinButtonsTest, KeyWaitingAtAPressActsAfterIt) {
  win_buttons d;
  give_buttons(d, 3);
  // With no wait between them, the key is already there when the press is seen. The press sets the
  // choice to 3 first, then Enter closes the dialog, so no release is needed.
  host->press(444, 309).key(key::kEnter);
  d.draw();
  EXPECT_EQ(d.choice, 3) << "Enter confirms the button just pressed";
  EXPECT_TRUE(host->speaker_log().empty()) << "without the press animation";
}

TEST_F(WinButtonsTest, MaximizeBoxTogglesOncePerPress) {
  win_buttons d;
  give_buttons(d, 3);
  d.setresizeable(1);
  // x1 69, x2 569 after widening: the maximize box lies between x 542 and 556.
  host->press(549, 145).wait(200).release(549, 145).wait(5).then([&] {
    // Still full screen after a hold of 200 ms: a toggle on every poll would keep flipping the
    // window while the button is down.
    EXPECT_EQ(d.gettype(), 1);
    EXPECT_EQ(centres(d), (std::vector<Centre>{{160, 449}, {319, 449}, {478, 449}}));
    EXPECT_EQ(getpixel(160 - 40, 449), d.b[0].c2) << "buttons drawn at their new places";
  });
  // The box keeps its distance from the right edge: with x2 at 639 instead of 569 it moves by 70,
  // to between 612 and 626.
  host->press(620, 7).wait(200).release(620, 7).wait(5).key(key::kEnter);
  d.draw();
  EXPECT_EQ(d.gettype(), 0);
  EXPECT_EQ(d.x1, 69);
  EXPECT_EQ(d.choice, 1);
}

TEST_F(WinButtonsTest, MaximizeBoxIsIgnoredUnlessResizeable) {
  win_buttons d;
  give_buttons(d, 3);
  // The same spot that maximizes a resizeable window; here Enter ends the dialog with its type
  // unchanged.
  host->click(549, 145).wait(5).key(key::kEnter);
  d.draw();
  EXPECT_EQ(d.gettype(), 0);
}

}  // namespace
}  // namespace orb
