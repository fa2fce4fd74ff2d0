// The input dialog: its layout, the editing keys, the 49-character limit,
// Esc, and the mouse that does nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/mousedrv.h"
#include "screen_fixture.h"
#include "toolkit/winclass.h"

namespace orb {
namespace {

// The default dialog lies at (119, 139)-(519, 339).
constexpr int kX1 = 119, kY1 = 139;
// The entry box runs from kY1 + 60 down to this row, 219, so repainting a cell of the box also
// wipes its underline.
constexpr int kUnderline = kY1 + 80;

class WinInputTest : public ScreenTest {
 protected:
  // Runs a fresh dialog on `script` and gives the screen it leaves.
  Framebuffer run(const std::function<void(HeadlessHost&)>& script, win_input& d) {
    // The script is queued before draw, because draw returns only at Enter, Esc or a full field.
    // Checks on a half-edited dialog must therefore sit inside the script, in then steps.
    fresh_screen();
    script(*host);
    d.sip("Name : ");
    d.draw();
    return screen();
  }
};

// An extended key reaches the dialog as a 0 byte, which is dropped, and then its scan code, which
// for kUp passes as the letter H. The last case has no Enter: its 49 characters fill the field,
// and that alone ends the loop.
TEST_F(WinInputTest, EditingCases) {
  const struct {
    const char* what;
    std::function<void(HeadlessHost&)> script;
    std::string text;
    bool cancelled;
  } cases[] = {
      {"Enter at once", [](HeadlessHost& h) { h.key(key::kEnter); }, "", false},
      {"a b Backspace c", [](HeadlessHost& h) { h.keys("ab\bc\r"); }, "ac", false},
      {"Backspace on nothing", [](HeadlessHost& h) { h.keys("\b\bx\r"); }, "x", false},
      {"an arrow key enters its scan code",
       [](HeadlessHost& h) { h.ext(key::kUp).key(key::kEnter); }, "H", false},
      {"other bytes are ignored", [](HeadlessHost& h) { h.keys("\t\x7f\x01z\r"); }, "z", false},
      {"Esc keeps the text so far", [](HeadlessHost& h) { h.keys("ab\x1b"); }, "ab", true},
      {"the 49th character ends the input", [](HeadlessHost& h) { h.keys(std::string(49, 'q')); },
       std::string(49, 'q'), false},
  };
  for (const auto& c : cases) {
    win_input d;
    run(c.script, d);
    EXPECT_EQ(d.getinput(), c.text) << c.what;
    EXPECT_EQ(d.cancelled, c.cancelled) << c.what;
  }
}

// The characters match; the underline row is left out, since Backspace
// underlines the cell before the erased one, not the erased one.
TEST_F(WinInputTest, ErasedCharacterLeavesNoTrace) {
  win_input corrected, typed;
  const Framebuffer after_erase = run([](HeadlessHost& h) { h.keys("ab\bc\r"); }, corrected);
  const Framebuffer direct = run([](HeadlessHost& h) { h.keys("ac\r"); }, typed);
  // After a and b the next cell starts at x = 149. Backspace blacks 139 to 149 and underlines 129
  // to 139, then c is drawn at 139. The underline from 140 to 148 stays black here but is white in
  // the direct run.
  for (int y = 0; y < kScreenHeight; ++y) {
    if (y == kUnderline) continue;
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kScreenWidth + x);
      ASSERT_EQ(after_erase[i], direct[i]) << "at " << x << ", " << y;
    }
  }
}

TEST_F(WinInputTest, BackspaceOnNothingDrawsNothing) {
  Framebuffer before{};
  win_input d;
  run(
      [&](HeadlessHost& h) {
        // The snapshot is taken inside the script, with the dialog already painted, and wait(1)
        // lets Backspace be handled before the comparison.
        h.then([&] { before = screen(); }).key(key::kBackspace).wait(1).then([&] {
          EXPECT_TRUE(screen() == before);
        });
        h.key(key::kEnter);
      },
      d);
}

TEST_F(WinInputTest, ErasingTheFirstCharacterUnderlinesLeftOfTheBox) {
  win_input d;
  run(
      [&](HeadlessHost& h) {
        // The first cell spans x = 129 to 139 and the next 139 to 149; x = 124 is on the body,
        // left of the entry box.
        h.key('a').wait(1).then([] {
          EXPECT_EQ(getpixel(kX1 + 15, kUnderline), WHITE) << "under the first cell";
          EXPECT_EQ(getpixel(kX1 + 25, kUnderline), WHITE) << "under the next cell";
          EXPECT_EQ(getpixel(kX1 + 5, kUnderline), LIGHTBLUE);
        });
        // With x = 139 the new line runs from x - 20 to x - 10, so from 119 to 129, while the
        // black repaint of 129 to 139 takes the erased cell's own underline.
        h.key(key::kBackspace).wait(1).then([] {
          for (int x = kX1; x <= kX1 + 10; ++x) EXPECT_EQ(getpixel(x, kUnderline), WHITE) << x;
          EXPECT_EQ(getpixel(kX1 + 15, kUnderline), BLACK) << "the erased cell";
        });
        h.key(key::kEnter);
      },
      d);
  EXPECT_EQ(d.getinput(), "");
}

TEST_F(WinInputTest, LayoutOfTheDialog) {
  win_input d;
  run([](HeadlessHost& h) { h.key(key::kEnter); }, d);
  EXPECT_EQ(text_of(d.title), "    INPUT...");
  EXPECT_EQ(text_of(d.text[5]), "Please input...");
  EXPECT_EQ(text_of(d.text[6]), "Hit ENTER to accept or ESC to cancel.");
  EXPECT_EQ((std::vector<int>{d.x1, d.y1, d.x2, d.y2}), (std::vector<int>{119, 139, 519, 339}));
  EXPECT_EQ(getpixel(kX1 + 10, kY1 + 60), BLACK) << "entry box";
  EXPECT_EQ(getpixel(519 - 10, kY1 + 70), BLACK) << "entry box right end";
  EXPECT_EQ(getpixel(519 - 9, kY1 + 70), LIGHTBLUE);
  // The button is centred on (319, 289) and its face reaches 42 pixels to each side, so x = 279 is
  // on the face and clear of the label.
  EXPECT_EQ(getpixel(319 - 40, kY1 + 150), YELLOW) << "OK highlighted in the button's own colours";
  bool prompt = false;
  for (int x = kX1 + 10; x < kX1 + 100; ++x) {
    for (int y = kY1 + 35; y < kY1 + 55; ++y) prompt = prompt || getpixel(x, y) == BLACK;
  }
  EXPECT_TRUE(prompt) << "\"Please Enter\" in BLACK";

  // Drawn again, the lines it adds do not make it grow.
  host->key(key::kEnter);
  // The first draw left h at 11 and w at 43; these need 158 by 348 pixels and still fit in 200 by
  // 400.
  d.draw();
  EXPECT_EQ((std::vector<int>{d.x1, d.y1, d.x2, d.y2}), (std::vector<int>{119, 139, 519, 339}));
}

TEST_F(WinInputTest, MouseDoesNothing) {
  win_input d;
  // The clicks hit the centre of OK and the close box. The input loop reads only keys, so the x
  // still arrives.
  run([](HeadlessHost& h) { h.click(319, 289).wait(5).click(512, 145).wait(5).keys("x\r"); }, d);
  EXPECT_EQ(d.getinput(), "x");
  EXPECT_FALSE(mouse_pointer_visible());
}

}  // namespace
}  // namespace orb
