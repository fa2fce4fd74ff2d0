// Every loop that waits for the user answers within a frame of its own
// pauses: a quick click after the pointer rested, an arrow key, a held press,
// a key typed during the clock's pause, and the clock's text at each second.
// The headless host waits as a real window does (a wait ends when input
// comes, not before), and the frames the program presents are timed here, so
// a poll that sleeps through input shows up as a late frame.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/desktools.h"
#include "app/desktop.h"
#include "app/diary.h"
#include "app/settings.h"
#include "app/shell.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/recordfile.h"
#include "tests/diary_support.h"
#include "tests/scratch_folder.h"
#include "toolkit/winclass.h"

namespace orb {
namespace {

// One frame of the real window.
constexpr int kFrameMs = 16;
// How long the pointer rests before a quick click: the busy loop's polls
// have long since settled into their waits.
constexpr int kRestMs = 1500;
// A press held this long before its release.
constexpr int kHeldMs = 300;

struct Region {
  int left, top, right, bottom;  // inclusive
};

bool same_in(const Framebuffer& a, const Framebuffer& b, const Region& r) {
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x) {
      const std::size_t at =
          static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x);
      if (a[at] != b[at]) return false;
    }
  return true;
}

// A headless host that times the presented frames: once armed with a region,
// it notes each moment a frame shows that region changed.
class FrameClock : public HeadlessHost {
 public:
  FrameClock() { set_present_frames(true); }

  // From now on, every frame whose `region` differs from the one before is
  // noted with its time.
  void watch(const Region& region) {
    region_ = region;
    shown_ = screen();
    changes_.clear();
    watched_from_ = now_ms();
  }
  std::uint64_t watched_from() const { return watched_from_; }
  const std::vector<std::uint64_t>& changes() const { return changes_; }

  void present(const Framebuffer& frame, const RowMask& rows,
               const PointerState& pointer) override {
    HeadlessHost::present(frame, rows, pointer);
    if (!region_ || same_in(frame, shown_, *region_)) return;
    shown_ = frame;
    changes_.push_back(now_ms());
  }

 private:
  std::optional<Region> region_;
  Framebuffer shown_{};
  std::uint64_t watched_from_ = 0;
  std::vector<std::uint64_t> changes_;
};

// Runs `screen` on a fresh machine with `h` as its host and the script that
// `script` writes, until the script has run dry.
void run_watched(FrameClock& h, const std::function<void()>& screen,
                 const std::function<void()>& script) {
  open_screen(h);
  script();
  try {
    screen();
  } catch (const ScriptExhausted&) {
  }
  closegraph();
}

// The screens, by where the user looks.
constexpr Region kWholeScreen{0, 0, kScreenWidth - 1, kScreenHeight - 1};
constexpr Region kCentredWindow{119, 139, 519, 339};
constexpr Region kMainButtons{60, 390, 580, 450};
constexpr Region kClockScreenTitle{119, 139, 519, 160};
constexpr Region kTimeBox{480, 180, 630, 200};
constexpr Region kClockScreenTime{365, 167, 515, 187};
constexpr Region kCalculatorDisplay{200, 100, 440, 130};

// Main-screen points.
constexpr int kClockButtonX = 478, kClockButtonY = 419;
// The tour's first page: Next.
constexpr int kNextX = 172, kNextY = 320;
// The calculator's key 5.
constexpr int kCalculatorFiveX = 285, kCalculatorFiveY = 235;

void give_buttons(win_buttons& d, int n) {
  d.sb(n);
  for (int k = 1; k <= n; ++k) d.sbt(k, "Button " + std::to_string(k));
}

void main_screen_with_clock() {
  ini.rtc = 1;
  main_screen();
}

void main_screen_without_clock() {
  ini.rtc = 0;
  main_screen();
}

// An appointment rings at 10:01.
void main_screen_armed_for_ten_oh_one() {
  diary_test::write_records({diary_test::make_appo("Call", 5, 8, 2002, 10, 1)});
  getapps();
  main_screen_with_clock();
}

// A screen that ends, and the desktop that the program paints next.
template <void (*screen)()>
void then_the_desktop() {
  screen();
  paint();
  getch();
}

void a_button_dialog() {
  win_buttons d;
  give_buttons(d, 3);
  d.draw();
}

void an_input_dialog() {
  win_input d;
  d.sip("Name");
  d.draw();
}

struct Row {
  const char* what;
  std::function<void()> screen;  // the loop that waits
  // What happens before the watch begins: the rest, a clock setting.
  std::function<void(FrameClock&)> before;
  Region watched;
  std::function<void(FrameClock&)> act;  // the user's input, at the watch's start
  int allowed_ms;                        // the loop's own pause and a frame
  int held_ms = 0;                       // how long after its start the input ends
};

void rest(FrameClock& h) { h.move(kNextX, kNextY).wait(kRestMs); }
void rest_on_clock_button(FrameClock& h) { h.move(kClockButtonX, kClockButtonY).wait(kRestMs); }
// Midway between two ticks of the desktop clock, when its pause waits.
void rest_into_a_second(FrameClock& h) { h.move(kClockButtonX, kClockButtonY).wait(kRestMs + 300); }

TEST(WaitingLoops, AnswerWithinAFrameOfTheirOwnPauses) {
  const std::vector<Row> rows = {
      {"the tour: a quick click on Next", demo_win, rest, kWholeScreen,
       [](FrameClock& h) { h.tap(kNextX, kNextY); }, kFrameMs},
      {"the tour's second page: Right", demo_win,
       [](FrameClock& h) {
         h.key(key::kEnter);
         rest(h);
       },
       kWholeScreen, [](FrameClock& h) { h.ext(key::kRight); }, kFrameMs},
      {"a button dialog: Right", a_button_dialog, rest, kCentredWindow,
       [](FrameClock& h) { h.ext(key::kRight); }, kFrameMs},
      {"a button dialog: a press held", a_button_dialog, rest, kCentredWindow,
       [](FrameClock& h) { h.click(444, 309, kHeldMs); }, kFrameMs, kHeldMs},
      {"the main screen: Right", main_screen_without_clock, rest, kMainButtons,
       [](FrameClock& h) { h.ext(key::kRight); }, kFrameMs},
      {"the main screen: a quick click on CLOCK", main_screen_without_clock, rest_on_clock_button,
       kClockScreenTitle, [](FrameClock& h) { h.tap(kClockButtonX, kClockButtonY); }, kFrameMs},
      {"the main screen with its clock: Right", main_screen_with_clock, rest_into_a_second,
       kMainButtons, [](FrameClock& h) { h.ext(key::kRight); }, kFrameMs},
      {"the main screen with its clock: a quick click on CLOCK", main_screen_with_clock,
       rest_into_a_second, kClockScreenTitle,
       [](FrameClock& h) { h.tap(kClockButtonX, kClockButtonY); }, kFrameMs},
      {"the main screen with its clock: a press and its release in the next pump",
       main_screen_with_clock, rest_into_a_second, kClockScreenTitle,
       [](FrameClock& h) { h.click(kClockButtonX, kClockButtonY, 0); }, kFrameMs},
      {"the main screen with its clock: a press held on CLOCK", main_screen_with_clock,
       rest_into_a_second, kMainButtons,
       [](FrameClock& h) { h.click(kClockButtonX, kClockButtonY, kHeldMs); }, kFrameMs, kHeldMs},
      {"the main screen with its clock: two keys typed during its pause", main_screen_with_clock,
       rest_into_a_second, kMainButtons,
       [](FrameClock& h) {
         h.ext(key::kRight);
         h.keys_at_once("x");
       },
       kFrameMs},
      {"the input dialog: a letter", an_input_dialog, rest, kCentredWindow,
       [](FrameClock& h) { h.key('a'); }, kFrameMs},
      {"the clock screen: a quick click", then_the_desktop<showtime>, rest, kWholeScreen,
       [](FrameClock& h) { h.tap(300, 300); }, 100 + kFrameMs},
      {"the calendar: a quick click", then_the_desktop<calendar>, rest, kWholeScreen,
       [](FrameClock& h) { h.tap(300, 300); }, kFrameMs},
      {"the calendar: Right", then_the_desktop<calendar>, rest, kWholeScreen,
       [](FrameClock& h) { h.ext(key::kRight); }, kFrameMs},
      {"the calculator: a quick click on 5", calculator, rest, kCalculatorDisplay,
       [](FrameClock& h) { h.tap(kCalculatorFiveX, kCalculatorFiveY); }, 100 + kFrameMs},
      {"the alarm at 10:01, on a clock started at 10:00:00.37", main_screen_armed_for_ten_oh_one,
       [](FrameClock& h) {
         h.set_local_time({2002, 8, 5, 10, 0, 0, 37});
         h.wait(59630);
       },
       kCentredWindow, [](FrameClock&) {}, kFrameMs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchFolder folder("orb-waiting");
    FrameClock h;
    run_watched(h, row.screen, [&] {
      row.before(h);
      h.then([&] { h.watch(row.watched); });
      row.act(h);
      h.wait(1000);  // the watch goes on while the program answers
    });
    EXPECT_FALSE(h.changes().empty()) << "nothing changed on the screen";
    if (h.changes().empty()) continue;
    EXPECT_LE(h.changes().front() - h.watched_from(), static_cast<std::uint64_t>(row.allowed_ms))
        << "the first answer";
    EXPECT_LE(h.changes().back() - h.watched_from(),
              static_cast<std::uint64_t>(row.held_ms + row.allowed_ms))
        << "the last answer";
  }
}

// The time shown changes at each second, on a clock that does not start on
// a whole second.
TEST(WaitingLoops, TheClockShowsEachSecond) {
  const struct {
    const char* what;
    void (*screen)();
    Region time;
    int allowed_ms;
  } cases[] = {
      {"the main screen", main_screen_with_clock, kTimeBox, kFrameMs},
      {"the clock screen", showtime, kClockScreenTime, 100 + kFrameMs},
  };
  constexpr std::uint64_t kFirstTickMs = 1630;  // 10:00:02 on a clock started at 10:00:00.37
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder("orb-waiting");
    FrameClock h;
    run_watched(h, c.screen, [&] {
      h.set_local_time({2002, 8, 5, 10, 0, 0, 37});
      h.wait(1000).then([&] { h.watch(c.time); }).wait(5000);
    });
    ASSERT_EQ(h.changes().size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
      const std::uint64_t tick = kFirstTickMs + 1000 * k;
      EXPECT_GE(h.changes()[k], tick);
      EXPECT_LE(h.changes()[k], tick + static_cast<std::uint64_t>(c.allowed_ms));
    }
  }
}

}  // namespace
}  // namespace orb
