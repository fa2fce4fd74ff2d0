// The calculator worked from the keyboard on the headless host: each key
// against the same sequence clicked, the keys that have no square, the
// pressed look, and the keys no longer reaching the main screen afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/desktools.h"
#include "app/shell.h"
#include "desk_screen.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/mousedrv.h"
#include "tests/scratch_folder.h"

namespace orb {
namespace {

using desk_test::box_shows;
using desk_test::tones;

constexpr std::string_view kGrid = desk_test::kCalculatorGrid;
constexpr desk_test::text_box kDisplay = desk_test::kCalculatorDisplay;
// Long enough for the error tone of a division by zero to end: the next
// input then meets the calculator waiting, typed or clicked alike.
constexpr int kSettleMs = 2200;

std::pair<int, int> centre(char label) {
  const int key = static_cast<int>(kGrid.find(label)) + 1;
  return {200 + (key - 1) % 4 * 60 + 25, 150 + (key - 1) / 4 * 60 + 25};
}

// A point inside a grid key's square, clear of its label.
int face_of(char label) {
  const auto [x, y] = centre(label);
  return getpixel(x - 20, y + 20);
}

struct CalcRun {
  std::vector<Framebuffer> shots;          // after each input, once it has settled
  std::vector<std::pair<int, int>> tones;  // Hz and milliseconds
};

// Opens the calculator on a fresh screen, gives it `inputs` (each adds its
// steps to the script), then OFF.
CalcRun run_calculator(const std::vector<std::function<void(HeadlessHost&)>>& inputs) {
  HeadlessHost& host = open_screen();
  CalcRun run;
  for (const auto& input : inputs) {
    input(host);
    host.wait(kSettleMs).then([&run] { run.shots.push_back(screen()); });
  }
  host.click(485, 175);  // OFF
  calculator();
  EXPECT_TRUE(host.script_done());
  run.tones = tones(host.speaker_log());
  return run;
}

std::function<void(HeadlessHost&)> typed(std::uint8_t byte) {
  return [byte](HeadlessHost& h) { h.key(byte); };
}

std::function<void(HeadlessHost&)> clicked(char label) {
  return [label](HeadlessHost& h) {
    const auto [x, y] = centre(label);
    h.click(x, y);
  };
}

// Every key of the pad typed gives the screens, sounds and result of its
// square clicked; Enter, '*', 'x' and ',' stand for "=", "X", "X" and ".".
TEST(CalculatorKeys, EachKeyActsAsItsSquareClicked) {
  const struct {
    std::string_view typed;
    std::string_view clicked;
  } cases[] = {
      {"12+34\r", "12+34="}, {"56-7.8=", "56-7.8="}, {"9*0x2X3=", "9X0X2X3="},
      {"10/4=", "10/4="},    {"8/0/", "8/0/"},       {"1,5+1=", "1.5+1="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed));
    std::vector<std::function<void(HeadlessHost&)>> keys, clicks;
    for (const char k : c.typed) keys.push_back(typed(static_cast<std::uint8_t>(k)));
    for (const char k : c.clicked) clicks.push_back(clicked(k));
    const CalcRun by_keys = run_calculator(keys);
    const CalcRun by_clicks = run_calculator(clicks);
    ASSERT_EQ(by_keys.shots.size(), c.typed.size());
    ASSERT_EQ(by_clicks.shots.size(), c.typed.size());
    for (std::size_t k = 0; k < c.typed.size(); ++k)
      EXPECT_TRUE(by_keys.shots[k] == by_clicks.shots[k]) << "after key " << k + 1;
    EXPECT_EQ(by_keys.tones, by_clicks.tones);
  }
}

// Backspace takes back the entry's last character; c, C and Delete start
// afresh, showing 0.0; each sounds a key's click.
TEST(CalculatorKeys, BackspaceAndClear) {
  const struct {
    std::vector<std::function<void(HeadlessHost&)>> keys;
    std::vector<std::string> shown;
  } cases[] = {
      {{typed('1'), typed('2'), typed('3'), typed(key::kBackspace), typed('4')},
       {"1", "12", "123", "12", "124"}},
      // On an empty entry it changes nothing.
      {{typed('5'), typed('+'), typed(key::kBackspace), typed('6'), typed('=')},
       {"5", "0.0", "0.0", "6", "11.0"}},
      // The point goes, then the digit before it.
      {{typed('7'), typed('.'), typed(key::kBackspace), typed(key::kBackspace), typed('8')},
       {"7", "7", "7", "", "8"}},
      {{typed('1'), typed('2'), typed('+'), typed('3'), typed('c'), typed('4'), typed('+'),
        typed('5'), typed('=')},
       {"1", "12", "0.0", "3", "0.0", "4", "0.0", "5", "9.0"}},
      {{typed('9'), typed('/'), typed('C'), typed('2'), typed('=')},
       {"9", "0.0", "0.0", "2", "0.0"}},
      {{typed('6'), typed('X'), [](HeadlessHost& h) { h.ext(key::kDelete); }, typed('3'),
        typed('=')},
       {"6", "0.0", "0.0", "3", "0.0"}},
  };
  for (const auto& c : cases) {
    const CalcRun run = run_calculator(c.keys);
    ASSERT_EQ(run.shots.size(), c.shown.size());
    for (std::size_t k = 0; k < c.shown.size(); ++k) {
      if (c.shown[k].empty()) {
        EXPECT_EQ(desk_test::pixel(run.shots[k], 215, 118), BLACK) << "an empty display";
      } else {
        EXPECT_TRUE(box_shows(run.shots[k], kDisplay, c.shown[k], WHITE))
            << c.shown[k] << " at key " << k + 1;
      }
    }
    EXPECT_EQ(run.tones, std::vector(c.keys.size(), std::pair{100, 100}));
  }
}

// While its click sounds, a typed key's square is lit and its label sunk;
// then it stands as before. A click on a square keeps its look.
TEST(CalculatorKeys, ATypedKeyShowsPressedDuringItsClick) {
  HeadlessHost& host = open_screen();
  int typed_during = -1, typed_after = -1, clicked_during = -1;
  host.wait(5).key('7').wait(50).then([&] { typed_during = face_of('7'); });
  host.wait(100).then([&] { typed_after = face_of('7'); });
  const auto [x, y] = centre('8');
  host.click(x, y).wait(50).then([&] { clicked_during = face_of('8'); });
  host.wait(100).click(485, 175);
  calculator();
  EXPECT_EQ(typed_during, LIGHTRED);
  EXPECT_EQ(typed_after, RED);
  EXPECT_EQ(clicked_during, RED);
}

// Esc leaves at once and silently, as OFF does; other keys are read and do
// nothing, so none is left behind.
TEST(CalculatorKeys, EscLeavesAndNoKeyIsLeftBehind) {
  HeadlessHost& host = open_screen();
  host.key('q').ext(key::kF1).key(' ').key(key::kEsc);
  calculator();
  EXPECT_TRUE(host.script_done());
  EXPECT_TRUE(host.speaker_log().empty());
  EXPECT_FALSE(mouse_pointer_visible());
  EXPECT_FALSE(machine::key_waiting());
}

// The keys typed in the calculator do nothing on the main screen once it
// has been left: Esc there does not bring the exit question, nor Enter
// the calculator again.
class CalculatorFromMainScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ScratchFolder>("orb-calculator");
    host_ = &open_screen();
    host_->click(160, 449).wait(50).then([this] { calculator_seen_ = face_of('5') == RED; });
  }
  void TearDown() override { folder_.reset(); }

  // The main screen's body once the script so far has run, then its exit
  // taken.
  int body_after_leaving() {
    int body = -1;
    host_->wait(50).then([&] { body = getpixel(300, 250); });
    host_->key(key::kEsc).key(key::kEnter);  // exit question, YES
    main_screen();
    EXPECT_TRUE(host_->script_done());
    EXPECT_TRUE(calculator_seen_);
    return body;
  }

  std::unique_ptr<ScratchFolder> folder_;
  HeadlessHost* host_ = nullptr;
  bool calculator_seen_ = false;
};

TEST_F(CalculatorFromMainScreen, EscThenAClickWhereOffWasEndsOnTheMainScreen) {
  host_->key(key::kEsc).wait(50).click(485, 175);
  EXPECT_EQ(body_after_leaving(), themes[0].bak) << "the main screen, no exit question";
}

TEST_F(CalculatorFromMainScreen, AResultTypedWithEnterThenOffDoesNotReopenIt) {
  Framebuffer result{};
  host_->keys("12+3").key(key::kEnter).wait(kSettleMs).then([&] { result = screen(); });
  host_->click(485, 175);  // OFF
  EXPECT_EQ(body_after_leaving(), themes[0].bak) << "the main screen, no calculator";
  EXPECT_TRUE(box_shows(result, kDisplay, "15.0", WHITE));
}

}  // namespace
}  // namespace orb
