// The calculator: its rules as key sequences, the display format, the hit
// rules of the keypad, and the screen with its sounds on the headless host.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/desktools.h"
#include "desk_screen.h"
#include "platform/machine.h"
#include "platform/mousedrv.h"

namespace orb {
namespace {

using desk_test::box_shows;
using desk_test::tones;

constexpr std::string_view kGrid = desk_test::kCalculatorGrid;
constexpr desk_test::text_box kDisplay = desk_test::kCalculatorDisplay;

// A key by its label; 'S' is the sign key.
int key_of(char label) { return label == 'S' ? kSignKey : static_cast<int>(kGrid.find(label)) + 1; }

// Each key with the display after it; "!" before a text marks a division by
// zero reported by that key.
TEST(Calc, KeySequences) {
  struct Case {
    std::string_view keys;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"12+3=", {"1", "12", "0.0", "3", "15.0"}},
      {"1/16=", {"1", "0.0", "1", "16", "0.0625"}},
      {"2/3=", {"2", "0.0", "3", "0.6666"}},
      // The point shows only with the next digit.
      {"7-9.5=", {"7", "0.0", "9", "9", "9.5", "-2.5000"}},
      // The 8th character is ignored, digit or point.
      {"12345678.", {"1", "12", "123", "1234", "12345", "123456", "1234567", "1234567", "1234567"}},
      {"5.=", {"5", "5", "0.0"}},
      {"5+=", {"5", "0.0", "5.0"}},
      {"5/=", {"5", "0.0", "!0.0"}},
      // A different operator drops the pending one.
      {"5+3X2=", {"5", "0.0", "3", "0.0", "2", "6.0"}},
      // The sign key changes only the entry.
      {"5+3S=", {"5", "0.0", "3", "3", "2.0"}},
      {"2.5S1", {"2", "2", "2.5", "2.5", "-21"}},
      {"S1", {"", "01"}},
      {"1234567S8",
       {"1", "12", "123", "1234", "12345", "123456", "1234567", "1234567", "-1234567"}},
      // The same operator again shows the result and goes on with it.
      {"8/2/", {"8", "0.0", "2", "4.0"}},
      {"8/2/2=", {"8", "0.0", "2", "4.0", "2", "2.0"}},
      {"2+3+4+=", {"2", "0.0", "3", "5.0", "4", "9.0", "9.0"}},
      {"8/0/", {"8", "0.0", "0", "!0.0"}},
      {"8/0/4=", {"8", "0.0", "0", "!0.0", "4", "0.0"}},
      {"2.05+0=", {"2", "2", "2.0", "2.05", "0.0", "0", "2.0499"}},
      // Beyond 32 bits: the float's whole integer part.
      {"9999999X9999999=",
       {"9", "99", "999", "9999", "99999", "999999", "9999999", "0.0", "9", "99", "999", "9999",
        "99999", "999999", "9999999", "99999983599616.0"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.keys.size(), c.shown.size()) << c.keys;
    calc state;
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      const calc_outcome outcome = state.press(key_of(c.keys[k]));
      const bool error = c.shown[k].starts_with('!');
      EXPECT_EQ(state.display, error ? c.shown[k].substr(1) : c.shown[k])
          << c.keys << " at key " << k + 1;
      EXPECT_EQ(outcome == calc_outcome::division_by_zero, error) << c.keys << " at key " << k + 1;
    }
  }
}

TEST(Calc, SignKeyOnEmptyEntryGivesZero) {
  calc state;
  EXPECT_EQ(state.press(kSignKey), calc_outcome::unchanged);
  EXPECT_EQ(state.entry(), "0");
  EXPECT_EQ(state.top, 1);
}

TEST(Calc, ResultGrowingPastFloatRangeIsReported) {
  calc state;
  for (char key : std::string_view("9999999X")) state.press(key_of(key));
  for (int round = 0; round < 5; ++round)
    for (char key : std::string_view("9999999X")) state.press(key_of(key));
  EXPECT_EQ(state.display, "ERROR:OVERFLOW");
}

TEST(Dispr, DisplayText) {
  const std::pair<float, const char*> cases[] = {
      {4.0f, "4.0"},
      {0.5f, "0.5000"},
      {0.0625f, "0.0625"},
      {-2.5f, "-2.5000"},
      {2.0f / 3.0f, "0.6666"},
      {2.05f + 0.0f, "2.0499"},
      {-0.0f, "0.0"},
      {-0.25f, "-0.2500"},
      {5e9f, "5000000000.0"},
      {-5e9f, "-5000000000.0"},
      {INFINITY, "ERROR:OVERFLOW"},
      {NAN, "ERROR:OVERFLOW"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(dispr_text(value), text) << value;
}

// Both sides of each kind of edge; the window's top-right corner is
// (519, 44), so its close box lies strictly inside 506 < x < 519, 44 < y < 57.
TEST(CalculatorKeyAt, EdgesAndGapsAreNoKey) {
  struct Case {
    int x, y, key;
  };
  const Case cases[] = {
      {200, 175, 0},        {201, 175, 1}, {249, 175, 1},         {250, 175, 0},
      {255, 175, 0},        {261, 175, 2}, {225, 150, 0},         {225, 151, 1},
      {225, 199, 1},        {225, 200, 0}, {225, 205, 0},         {225, 211, 5},
      {429, 379, 16},       {430, 379, 0}, {429, 380, 0},         {345, 355, 15},
      {285, 355, 14},       {460, 175, 0}, {461, 175, kLeaveKey}, {509, 199, kLeaveKey},
      {510, 175, 0},        {485, 200, 0}, {485, 210, 0},         {485, 211, kSignKey},
      {509, 259, kSignKey}, {485, 260, 0}, {507, 45, kLeaveKey},  {506, 45, 0},
      {518, 56, kLeaveKey}, {519, 50, 0},  {512, 44, 0},          {512, 57, 0},
      {499, 50, 0},         {300, 50, 0},  {300, 300, 10},        {150, 300, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calculator_key_at(c.x, c.y, 519, 44), c.key) << "(" << c.x << ", " << c.y << ")";
  }
}

// The centre of a key, for clicks.
std::pair<int, int> centre(char label) {
  if (label == 'S') return {485, 235};
  const int key = key_of(label);
  return {200 + (key - 1) % 4 * 60 + 25, 150 + (key - 1) / 4 * 60 + 25};
}

// Keeps the screen as it is when the 200 Hz error tone starts.
class ErrorToneCamera : public HeadlessHost {
 public:
  Framebuffer at_error{};
  void speaker(int hz) override {
    if (hz == 200) at_error = screen();
    HeadlessHost::speaker(hz);
  }
};

class CalculatorScreen : public ::testing::Test {
 protected:
  void SetUp() override { open_screen(host_); }
  void click(char label) {
    const auto [x, y] = centre(label);
    host_.click(x, y);
  }
  // The display shows a key once its 100 ms click has sounded.
  void then_when_shown(const std::function<void()>& fn) { host_.wait(150).then(fn); }
  ErrorToneCamera host_;
};

TEST_F(CalculatorScreen, ClicksSoundsAndDisplay) {
  std::vector<Framebuffer> shots;
  const auto shoot = [&] { shots.push_back(screen()); };
  host_.key('q');  // no key of the calculator's: read and passed over
  click('5');
  then_when_shown(shoot);
  click('.');
  then_when_shown(shoot);
  host_.click(255, 235).click(300, 420).click(300, 50);  // a gap, below the pad, the title bar
  click('/');
  then_when_shown(shoot);
  click('0');
  click('=');
  click('7');
  then_when_shown(shoot);
  host_.click(485, 175);  // OFF
  calculator();

  ASSERT_EQ(shots.size(), 4u);
  EXPECT_TRUE(box_shows(shots[0], kDisplay, "5", WHITE));
  EXPECT_TRUE(box_shows(shots[1], kDisplay, "5", WHITE));  // the point is not drawn yet
  EXPECT_TRUE(box_shows(shots[2], kDisplay, "0.0", WHITE));
  EXPECT_TRUE(box_shows(host_.at_error, kDisplay, kDivisionError, WHITE));
  EXPECT_TRUE(box_shows(shots[3], kDisplay, "7", WHITE));

  const std::vector<std::pair<int, int>> expected = {
      {100, 100}, {100, 100}, {100, 100}, {100, 100}, {100, 100}, {200, 2000}, {100, 100}};
  EXPECT_EQ(tones(host_.speaker_log()), expected) << host_.speaker_text();
  EXPECT_EQ(host_.speaker_log().back().hz, 0);

  EXPECT_FALSE(mouse_pointer_visible());
  EXPECT_FALSE(machine::key_waiting());
}

// The first pixel outside the inside of the display box that differs
// between `before` and `after`.
std::optional<std::pair<int, int>> change_outside_display(const Framebuffer& before,
                                                          const Framebuffer& after) {
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool inside = x > 200 && x < 440 && y > 100 && y < 130;
      const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth + x;
      if (!inside && before[at] != after[at]) return std::pair{x, y};
    }
  }
  return std::nullopt;
}

TEST_F(CalculatorScreen, ResultsTooLongForTheDisplayShowTheOverflowTextInsideIt) {
  std::vector<Framebuffer> shots;
  const auto shoot = [&] { shots.push_back(screen()); };
  host_.wait(5).then(shoot);
  click('9');  // 9, then 99 (the negated entry), so the first product is negative
  click('9');
  host_.click(485, 235);  // the sign key: -99
  click('X');
  for (int k = 0; k < 6; ++k) {
    for (int digit = 0; digit < 7; ++digit) click('9');
    click('X');
    then_when_shown(shoot);
  }
  click('=');  // starts afresh: -14, times three numbers
  click('1');
  click('4');
  host_.click(485, 235);
  click('X');
  for (const std::string_view number : {"9999999", "1444444", "4444444"}) {
    for (const char digit : number) click(digit);
    click('X');
  }
  then_when_shown(shoot);
  host_.click(485, 175);  // OFF
  calculator();

  // The products in float: 12 and 19 characters fit; 26, 33 and 40 do not,
  // and the last is past the float range. Then 24 characters, the most that
  // fits.
  const std::vector<std::string> shown = {
      "-989999872.0",   "-9899997327785984.0", "ERROR:OVERFLOW",          "ERROR:OVERFLOW",
      "ERROR:OVERFLOW", "ERROR:OVERFLOW",      "-898765011392099516416.0"};
  ASSERT_EQ(shots.size(), shown.size() + 1);
  for (std::size_t k = 0; k < shown.size(); ++k)
    EXPECT_TRUE(box_shows(shots[k + 1], kDisplay, shown[k], WHITE)) << shown[k];
  for (std::size_t k = 1; k < shots.size(); ++k)
    EXPECT_EQ(change_outside_display(shots[0], shots[k]), std::nullopt) << "result " << k;
}

TEST_F(CalculatorScreen, CloseBoxLeavesSilently) {
  host_.click(512, 50);
  calculator();
  EXPECT_TRUE(host_.speaker_log().empty());
  EXPECT_FALSE(mouse_pointer_visible());
}

}  // namespace
}  // namespace orb
