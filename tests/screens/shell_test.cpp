// The shell on the headless host: entry and shutdown, the tour, the main
// screen, the desktop clock and alarm, and the animations.
#include "app/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/diary.h"
#include "app/settings.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/recordfile.h"
#include "tests/diary_support.h"
#include "tests/scratch_folder.h"

namespace orb {
namespace {

using diary_test::make_appo;

// Every test runs in a fresh folder with a fresh machine and settings.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ScratchFolder>("orb-shell");
    ini = opts{};
    alarm_time = {30, 90};
  }
  void TearDown() override { folder_.reset(); }

  // The screen at `at` with `records` in the diary, the desktop clock on and
  // the alarm armed, as the program reaches its main screen.
  HeadlessHost& armed_screen(const std::vector<appo>& records, const LocalTime& at);

  std::vector<std::string> files_here() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_->path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::unique_ptr<ScratchFolder> folder_;
};

// The first WHITE pixel down the column x = 300: the top edge of the window
// on the desktop.
int window_top() {
  for (int y = 0; y < getmaxy(); ++y)
    if (getpixel(300, y) == WHITE) return y;
  return -1;
}

HeadlessHost& Shell::armed_screen(const std::vector<appo>& records, const LocalTime& at) {
  diary_test::write_records(records);
  HeadlessHost& h = open_screen(at);
  ini.rtc = 1;
  getapps();
  return h;
}

TEST_F(Shell, WithoutADisplayTheProgramSaysWhyAndTouchesNoFile) {
  HeadlessHost& h = use_headless_host();
  h.set_display_available(false);
  EXPECT_EQ(orb_main(), 1);
  EXPECT_EQ(h.text_output(), "Graphics Error : Graphics hardware not detected");
  EXPECT_TRUE(files_here().empty());
}

// The tour's pages by their top edges: 104 and 119 for the two button
// pages, 139 for the sample window and 97 for the last page.
struct TourCase {
  const char* name;
  std::function<void(HeadlessHost&, std::vector<int>&)> script;
  std::vector<int> tops;
};

// The page's top a moment after the input before it, once it is drawn.
void page_then(HeadlessHost& h, std::vector<int>& tops) {
  h.wait(5).then([&tops] { tops.push_back(window_top()); });
}

TEST_F(Shell, TourPathsShowEveryPageOnAFreshDesktop) {
  const TourCase cases[] = {
      {"next, next",
       [](HeadlessHost& h, std::vector<int>& t) {
         page_then(h, t);
         h.key(key::kEnter);
         page_then(h, t);
         h.key(key::kEnter);
         page_then(h, t);
         h.key('x');
         page_then(h, t);
         h.key('y');
       },
       {104, 119, 139, 97}},
      {"back twice",
       [](HeadlessHost& h, std::vector<int>& t) {
         page_then(h, t);
         h.key(key::kEnter);
         page_then(h, t);
         h.ext(key::kLeft).key(key::kEnter);  // Left to Back, then Enter
         page_then(h, t);
         h.key(key::kEnter);
         page_then(h, t);
         h.key(key::kEnter);  // Back stays highlighted
         page_then(h, t);
         h.key(key::kEnter);
         page_then(h, t);
         h.ext(key::kRight).key(key::kEnter);  // Back is highlighted now: Right to Next
         page_then(h, t);
         h.click(300, 300);
         page_then(h, t);
         h.click(10, 10);
       },
       {104, 119, 104, 119, 104, 119, 139, 97}},
      {"quick clicks",  // press and release in one pump, as a touchpad tap
       [](HeadlessHost& h, std::vector<int>& t) {
         page_then(h, t);
         h.tap(190, 333).wait(50);  // the first page's Next
         page_then(h, t);
         h.key(key::kEnter);
         page_then(h, t);
         h.tap(300, 300).wait(50);
         page_then(h, t);
         h.tap(10, 10);
       },
       {104, 119, 139, 97}},
      {"esc and close box move on",
       [](HeadlessHost& h, std::vector<int>& t) {
         page_then(h, t);
         h.click(610, 110);  // close box of the first page
         page_then(h, t);
         h.key(key::kEsc);
         page_then(h, t);
         h.key(key::kEsc);
         page_then(h, t);
         h.key(key::kEsc);
       },
       {104, 119, 139, 97}},
  };
  for (const TourCase& c : cases) {
    HeadlessHost& h = open_screen();
    std::vector<int> tops;
    c.script(h, tops);
    demo_win();
    EXPECT_EQ(tops, c.tops) << c.name;
    EXPECT_TRUE(h.script_done()) << c.name;
    EXPECT_FALSE(machine::key_waiting()) << c.name;
    EXPECT_EQ(getpixel(300, 300), BLACK) << c.name << ": the screen is cleared at the end";
  }
}

// The window that covers column 300 in `shot` lies wholly on the screen:
// its white outline stands left, right and below within 640x480.
::testing::AssertionResult on_screen(const Framebuffer& shot) {
  const auto at = [&shot](int x, int y) {
    return shot[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
  };
  int top = 0;
  while (top < kScreenHeight && at(300, top) != WHITE) ++top;
  const int row = top + 14;  // in the title bar, below its boxes
  if (row >= kScreenHeight) return ::testing::AssertionFailure() << "no window";
  int left = 300, right = 300;
  while (left > 0 && at(left - 1, row) != WHITE) --left;
  while (right < kScreenWidth - 1 && at(right + 1, row) != WHITE) ++right;
  if (left == 0 || right == kScreenWidth - 1)
    return ::testing::AssertionFailure() << "the title bar runs off the screen";
  int bottom = top + 16;
  while (bottom < kScreenHeight && at(left + 2, bottom) != WHITE) ++bottom;
  if (bottom == kScreenHeight) return ::testing::AssertionFailure() << "the body runs off";
  return ::testing::AssertionSuccess();
}

TEST_F(Shell, EveryTourPageTheAcknowledgementAndTheAboutWindowStayOnTheScreen) {
  HeadlessHost& h = open_screen();
  std::vector<Framebuffer> shots;
  const auto snap = [&] { h.then([&] { shots.push_back(screen()); }); };
  for (const char* keys : {"\r", "\r", "x", "y"}) {
    snap();
    h.keys(keys);
  }
  demo_win();
  h.key('s').wait(5000);
  snap();
  h.key('a');
  star s;
  startup_animation(s);
  for (int page = 0; page < 8; ++page) h.key(' ');
  snap();
  h.key(key::kEnter);
  help();
  ASSERT_EQ(shots.size(), 6u);
  for (std::size_t k = 0; k < shots.size(); ++k) EXPECT_TRUE(on_screen(shots[k])) << "window " << k;
}

TEST_F(Shell, ThePagesAfterTheSecondPagesCloseBoxEachWaitForTheirOwnClick) {
  HeadlessHost& h = open_screen();
  std::vector<int> tops;
  h.key(key::kEnter);
  h.press(600, 125).wait(100);  // the second page's close box, held
  page_then(h, tops);
  h.release(600, 125).wait(50);
  page_then(h, tops);
  h.click(300, 300);
  page_then(h, tops);
  h.key('y');
  demo_win();
  EXPECT_EQ(tops, (std::vector<int>{119, 139, 97})) << "the sample window, then the last page";
  EXPECT_TRUE(h.script_done());
  EXPECT_FALSE(machine::key_waiting()) << "the last page took the key";
}

TEST_F(Shell, AFullScreenCloseBoxLeavesOnlyItsOwnScreen) {
  // The diary menu's close box lies where the main screen's does: the press
  // that closes the menu must not close the main screen as well.
  HeadlessHost& h = open_screen();
  int title = -1, body = -1;
  h.key(key::kEnter);  // DIARY
  h.click(632, 7, 200).wait(50).then([&] {
    title = getpixel(100, 8);
    body = getpixel(300, 250);
  });
  h.key(key::kEsc).key(key::kEnter);  // Esc on the main screen, YES
  main_screen();
  EXPECT_EQ(title, themes[0].title);
  EXPECT_EQ(body, themes[0].bak) << "the main screen, no exit question";
  EXPECT_TRUE(h.script_done());
}

TEST_F(Shell, FirstPageComesBackUnhighlightedAfterEsc) {
  HeadlessHost& h = open_screen();
  // The first page's "Next" sits at (170, 327); its face beside the label.
  int face_after_back = -1;
  h.key(key::kEsc);                    // first page left with Esc
  h.ext(key::kLeft).key(key::kEnter);  // Back
  h.then([&] { face_after_back = getpixel(170 + 36, 327 + 6); });
  h.ext(key::kRight).key(key::kEnter);  // Right highlights Next again, Enter takes it
  h.ext(key::kRight).key(key::kEnter);  // the second page had Back highlighted: on to Next
  h.key('x').key('y');
  demo_win();
  EXPECT_EQ(face_after_back, themes[1].buta) << "no button highlighted";
  EXPECT_TRUE(h.script_done());
}

TEST_F(Shell, GreetingFollowsTheSettings) {
  open_screen();
  ini.rtc = 1;
  std::copy_n("abc", 4, ini.name.begin());
  main_window window;
  build_main_window(window);
  EXPECT_STREQ(window.text[1].data(), "Welcome abc");
  EXPECT_EQ(window.func, 1);
  ini.rtc = 0;
  ini.theme = 2;
  apply_settings(window);
  EXPECT_STREQ(window.text[1].data(), "Hi abc,");
  EXPECT_EQ(window.func, 0);
  EXPECT_EQ(window.bigbk, themes[2].bak);
}

// Main window buttons: first row at y 419, second at 449, x 160/319/478.
int main_button_face(int number) {
  const int x = 160 + 159 * ((number - 1) % 3);
  const int y = number <= 3 ? 419 : 449;
  return getpixel(x + 36, y + 6);
}

TEST_F(Shell, RefusedExitComesBackWithDiaryHighlighted) {
  HeadlessHost& h = open_screen();
  ini.theme = 1;
  int exit_body = -1, highlighted = -1, second = -1;
  h.ext(key::kRight);  // CALENDAR highlighted
  h.key(key::kEsc);    // exit dialog on the desktop
  h.wait(5).then([&] { exit_body = getpixel(300, 250); });
  h.key(key::kEsc);  // refused
  h.wait(5).then([&] {
    highlighted = main_button_face(1);
    second = main_button_face(2);
  });
  h.key(key::kEsc).key(key::kEnter);  // exit again, YES
  main_screen();
  EXPECT_EQ(exit_body, themes[2].bak) << "the exit dialog in the Fire scheme";
  EXPECT_EQ(highlighted, themes[1].buti);
  EXPECT_EQ(second, themes[1].buta);
  EXPECT_TRUE(h.script_done());
}

TEST_F(Shell, DesktopClockShowsTimeAndNoAlarm) {
  HeadlessHost& h = open_screen({2002, 8, 5, 13, 5, 9, 0});
  ini.rtc = 1;
  int time_box_yellow = 0, no_alarm_yellow = 0;
  h.wait(300).then([&] {
    for (int y = 181; y < 200; ++y)
      for (int x = 481; x < 630; ++x) time_box_yellow += getpixel(x, y) == YELLOW;
    for (int y = 230; y < 245; ++y)
      for (int x = 550; x < 630; ++x) no_alarm_yellow += getpixel(x, y) == YELLOW;
  });
  h.key(key::kEsc).key(key::kEnter);
  main_screen();
  EXPECT_GT(time_box_yellow, 20);
  EXPECT_GT(no_alarm_yellow, 20);
}

// The clock's hook pauses until the next second: left alone, the main
// screen draws about once a second, not in a loop of short pauses.
TEST_F(Shell, DesktopClockDrawsOnceASecond) {
  HeadlessHost& h = open_screen({2002, 8, 5, 13, 5, 9, 40});
  ini.rtc = 1;
  constexpr int kSpanMs = 5000;
  int draws = 0;
  std::uint64_t generation = 0;
  std::string seconds_seen;
  h.wait(100);
  for (int ms = 0; ms < kSpanMs; ms += 10) {
    h.wait(10).then([&] {
      if (screen_generation() != generation) ++draws;
      generation = screen_generation();
      dos_time t;
      gettime(&t);
      if (seconds_seen.empty() || seconds_seen.back() != '0' + t.ti_sec % 10)
        seconds_seen += static_cast<char>('0' + t.ti_sec % 10);
    });
  }
  h.key(key::kEsc).key(key::kEnter);
  main_screen();
  EXPECT_EQ(seconds_seen, "901234");
  EXPECT_LE(draws, 2 * kSpanMs / 1000) << "a round of the hook each second";
  EXPECT_GE(draws, kSpanMs / 1000 - 1);
}

TEST_F(Shell, AlarmRingsOnceInItsMinuteAndArmsTheNext) {
  HeadlessHost& h = armed_screen(
      {make_appo("Dentist", 5, 8, 2002, 10, 1), make_appo("Lunch", 5, 8, 2002, 10, 30)},
      {2002, 8, 5, 10, 0, 58, 0});
  ASSERT_EQ(alarm_time.hrs, 10);
  ASSERT_EQ(alarm_time.min, 1);
  // The key that stops the siren also reaches the main screen: Esc opens the
  // exit dialog, Enter confirms it.
  h.wait(6000).key(key::kEsc).key(key::kEnter);
  main_screen();
  const auto& log = h.speaker_log();
  ASSERT_GE(log.size(), 33u);
  EXPECT_GE(log[0].at_ms, 2000u) << "not before the minute";
  EXPECT_LT(log[0].at_ms, 2100u);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(log[i].hz, 440 + 50 * static_cast<int>(i));
  for (std::size_t i = 1; i < 32; ++i) EXPECT_EQ(log[i + 1].at_ms - log[i].at_ms, 100u) << i;
  EXPECT_EQ(log[32].hz, 440) << "the sweep starts again without a pause";
  EXPECT_EQ(log.back().hz, 0);
  EXPECT_EQ(h.attention_requests(), 1) << "the window asks for the user's eye once";
  EXPECT_EQ(alarm_time.hrs, 10);
  EXPECT_EQ(alarm_time.min, 30);
}

// When each siren started: its first tone after silence.
std::vector<std::uint64_t> siren_starts(const std::vector<SpeakerChange>& log) {
  std::vector<std::uint64_t> starts;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i].hz == 440 && (i == 0 || log[i - 1].hz == 0)) starts.push_back(log[i].at_ms);
  return starts;
}

// Runs the main screen until its exit question, 3 s after what `h` holds
// so far, and says when each siren started.
std::vector<std::uint64_t> sirens_until_exit(HeadlessHost& h) {
  h.wait(3000).key(key::kEsc).key(key::kEnter);
  main_screen();
  return siren_starts(h.speaker_log());
}

// Sets the wall clock of `h` so that it reads `to` from now on.
void set_clock(HeadlessHost& h, LocalTime to) {
  to.second -= static_cast<int>(h.now_ms() / 1000);
  h.set_local_time(to);
}

TEST_F(Shell, AnAlarmWhoseMinutePassedUnseenRingsOnceWhenTheClockRunsAgain) {
  const std::vector<appo> daytime = {make_appo("Call", 5, 8, 2002, 12, 7),
                                     make_appo("Lunch", 5, 8, 2002, 12, 30)};
  // Across midnight the missed alarm is yesterday's: it still rings, once.
  const std::vector<appo> late = {make_appo("Late", 5, 8, 2002, 23, 59),
                                  make_appo("Lunch", 6, 8, 2002, 12, 30)};
  const struct {
    const char* what;
    const std::vector<appo>& records;
    LocalTime start;
    std::function<void(HeadlessHost&)> meanwhile;
    std::uint64_t rings_after_ms;
  } cases[] = {
      {"the calendar open until 12:08:05",
       daytime,
       {2002, 8, 5, 12, 6, 30, 0},
       [](HeadlessHost& h) { h.ext(key::kRight).key(key::kEnter).wait(95000).key('c'); },
       95000},
      {"the clock set forward to 12:08:05",
       daytime,
       {2002, 8, 5, 12, 6, 30, 0},
       [](HeadlessHost& h) {
         h.wait(1000).then([&h] { set_clock(h, {2002, 8, 5, 12, 8, 5, 0}); });
       },
       1000},
      {"the calendar open from 23:58:30 until 00:01:05",
       late,
       {2002, 8, 5, 23, 58, 30, 0},
       [](HeadlessHost& h) { h.ext(key::kRight).key(key::kEnter).wait(155000).key('c'); },
       155000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessHost& h = armed_screen(c.records, c.start);
    c.meanwhile(h);
    h.wait(3000).key('x');  // stops the siren; the main screen ignores it
    const std::vector<std::uint64_t> starts = sirens_until_exit(h);
    EXPECT_EQ(starts.size(), 1u);
    if (starts.empty()) continue;
    EXPECT_GE(starts[0], c.rings_after_ms);
    EXPECT_LT(starts[0], c.rings_after_ms + 500);
    EXPECT_EQ(alarm_time, (hm{12, 30}));
  }
}

// Two alarms whose minutes both passed while the calendar was open: the
// first rings when the clock runs again, then the second, each once.
TEST_F(Shell, AlarmsWhoseMinutesPassedUnseenRingOneAfterAnother) {
  HeadlessHost& h =
      armed_screen({make_appo("Call", 5, 8, 2002, 12, 7), make_appo("Tea", 5, 8, 2002, 12, 8),
                    make_appo("Lunch", 5, 8, 2002, 12, 30)},
                   {2002, 8, 5, 12, 6, 30, 0});
  h.ext(key::kRight).key(key::kEnter).wait(155000).key('c');  // the calendar until 12:09:05
  h.wait(3000).key('x');                                      // stops the first siren
  h.wait(3000).key('y');                                      // and the second
  const std::vector<std::uint64_t> starts = sirens_until_exit(h);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_GE(starts[0], 155000u);
  EXPECT_GE(starts[1], 158000u);
  EXPECT_EQ(alarm_time, (hm{12, 30}));
}

TEST_F(Shell, AnAppointmentAnotherProgramAddsForTodayRingsAtItsMinute) {
  HeadlessHost& h =
      armed_screen({make_appo("Lunch", 5, 8, 2002, 12, 30)}, {2002, 8, 5, 12, 6, 30, 0});
  h.wait(1000).then([] {
    // A second ORB on the same folder, or an import, adds one for 12:07.
    const pid_t child = fork();
    const appo call = make_appo("Call", 5, 8, 2002, 12, 7);
    if (child == 0) _exit(append_appo(call) ? 1 : 0);
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
  });
  h.wait(31000).key('x');  // 12:07:02: stops the siren
  const std::vector<std::uint64_t> starts = sirens_until_exit(h);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_GE(starts[0], 29500u);
  EXPECT_LT(starts[0], 30500u);
  EXPECT_EQ(alarm_time, (hm{12, 30}));
}

TEST_F(Shell, AnAlarmWhoseMinutePassesWhileAddingAnotherStillRings) {
  HeadlessHost& h =
      armed_screen({make_appo("Call", 5, 8, 2002, 12, 7)}, {2002, 8, 5, 12, 6, 30, 0});
  // "Add New" from 12:06:30 to 12:07:30: the name, then Today, then 14-00.
  h.keys("Tea").key(key::kEnter).wait(60000).key(key::kEnter);
  h.keys("14-00").key(key::kEnter);
  appointment().addapp();
  EXPECT_EQ(alarm_time, (hm{12, 7})) << "the passed alarm is still armed";
  h.wait(3000).key('x');  // stops the siren
  const std::vector<std::uint64_t> starts = sirens_until_exit(h);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_LT(starts[0], 61000u);
  EXPECT_EQ(alarm_time, (hm{14, 0}));
}

TEST_F(Shell, AnAlarmArmedAfterAnotherWriteReplacesTheOldAlarmText) {
  const appo tea = make_appo("Tea", 5, 8, 2002, 12, 8);
  const appo call = make_appo("Call", 5, 8, 2002, 12, 7);
  // The alarm text area of the Time window, as the screen shows it.
  const auto alarm_text_pixels = [] {
    std::vector<int> pixels;
    for (int y = 226; y < 250; ++y)
      for (int x = 476; x < 634; ++x) pixels.push_back(getpixel(x, y));
    return pixels;
  };
  std::vector<int> rearmed, fresh;
  for (const bool added_later : {true, false}) {
    HeadlessHost& h =
        armed_screen(added_later ? std::vector<appo>{tea} : std::vector<appo>{tea, call},
                     {2002, 8, 5, 12, 6, 30, 0});
    if (added_later) {
      h.wait(1000).then([&] { ASSERT_FALSE(append_appo(call)); });
    }
    h.wait(added_later ? 2000 : 3000).then([&] {
      (added_later ? rearmed : fresh) = alarm_text_pixels();
    });
    h.key(key::kEsc).key(key::kEnter);
    main_screen();
    EXPECT_EQ(alarm_time, (hm{12, 7}));
  }
  EXPECT_EQ(rearmed, fresh) << "\"12:7\" alone, not written over \"12:8\"";
}

TEST_F(Shell, AnAppointmentAddedOnANewDayKeepsThatDaysAlarms) {
  // Armed at 23:30; the diary screen stays open past midnight, and at 00:10
  // "Add New" re-arms.
  HeadlessHost& h =
      armed_screen({make_appo("Breakfast", 6, 8, 2002, 9, 0)}, {2002, 8, 5, 23, 30, 0, 0});
  set_clock(h, {2002, 8, 6, 0, 10, 0, 0});
  rearm_alarm();
  EXPECT_EQ(alarm_time, (hm{9, 0}));
}

TEST_F(Shell, ARunStartedBeforeMidnightRingsTheNewDaysFirstAlarms) {
  HeadlessHost& h =
      armed_screen({make_appo("Late", 5, 8, 2002, 23, 59), make_appo("New day", 6, 8, 2002, 0, 0),
                    make_appo("Next", 6, 8, 2002, 0, 1)},
                   {2002, 8, 5, 23, 59, 45, 0});
  ASSERT_EQ(alarm_time, kNoAlarmTime);
  h.wait(20000).key('x');  // 00:00:05
  h.wait(60000).key('x');  // 00:01:05
  h.wait(1000).key(key::kEsc).key(key::kEnter);
  main_screen();
  const std::vector<std::uint64_t> starts = siren_starts(h.speaker_log());
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_GE(starts[0], 15000u);
  EXPECT_LT(starts[0], 15500u);
  EXPECT_GE(starts[1], 75000u);
  EXPECT_LT(starts[1], 75500u);
  EXPECT_EQ(alarm_time, kNoAlarmTime);
}

TEST_F(Shell, TimeWindowCloseBoxStopsTheClockAndOneClickThenOpensASection) {
  HeadlessHost& h = open_screen();
  ini.rtc = 1;
  // The reminders are told that the window rings, and that it stopped.
  static std::vector<bool> rings;
  rings.clear();
  on_window_rings = [](bool on) {
    if (rings.empty() || rings.back() != on) rings.push_back(on);
  };
  int time_window = -1, calendar_title = -1;
  h.wait(200).click(632, 156).wait(200).then([&] { time_window = getpixel(500, 200); });
  h.click(319 + 20, 419 + 6).wait(50).then([&] { calendar_title = getpixel(300, 50); });
  h.key('c');                         // leaves the calendar
  h.key(key::kEsc).key(key::kEnter);  // Esc on the main screen, YES
  main_screen();
  EXPECT_EQ(ini.rtc, 0);
  EXPECT_EQ(time_window, themes[0].bak) << "the main window without the Time window";
  EXPECT_EQ(calendar_title, themes[0].title) << "one click opened the calendar";
  EXPECT_TRUE(h.script_done());
  EXPECT_EQ(rings, (std::vector<bool>{true, false}));
  on_window_rings = nullptr;
}

TEST_F(Shell, ATapOnTheTimeWindowCloseBoxStopsTheClock) {
  HeadlessHost& h = open_screen();
  ini.rtc = 1;
  int time_window = -1;
  // Press and release in one pump, as a touchpad tap or `xdotool click`.
  h.wait(200).tap(632, 156).wait(200).then([&] { time_window = getpixel(500, 200); });
  h.key(key::kEsc).key(key::kEnter);
  main_screen();
  EXPECT_EQ(ini.rtc, 0);
  EXPECT_EQ(time_window, themes[0].bak) << "the main window without the Time window";
}

TEST_F(Shell, TheRemindersRingWhileAnotherScreenIsOpen) {
  HeadlessHost& h = open_screen();
  ini.rtc = 1;
  static bool window_rings = false;
  on_window_rings = [](bool on) { window_rings = on; };
  bool on_main = false, in_calendar = true, back_on_main = false;
  h.wait(200).then([&] { on_main = window_rings; });
  h.ext(key::kRight).key(key::kEnter).wait(200).then([&] { in_calendar = window_rings; });
  h.key('c').wait(200).then([&] { back_on_main = window_rings; });
  h.key(key::kEsc).key(key::kEnter);
  main_screen();
  on_window_rings = nullptr;
  EXPECT_TRUE(on_main);
  EXPECT_FALSE(in_calendar) << "the calendar rings no alarm";
  EXPECT_TRUE(back_on_main);
}

TEST_F(Shell, AlertConsumesTheKeyThatClosesIt) {
  HeadlessHost& h = open_screen();
  h.key('x');
  today_alert(1);
  EXPECT_FALSE(machine::key_waiting());
  EXPECT_TRUE(h.script_done());
}

TEST_F(Shell, StarRainPositionsColoursAndPauses) {
  HeadlessHost& h = open_screen();
  reset_rand();
  star s;
  s.rain();
  EXPECT_EQ(h.now_ms(), 2200u) << "44 pauses of 50 ms";
  EXPECT_EQ(s.p[0], 472) << "the last star stands at (472, 350)";
  EXPECT_EQ(s.p[1], 350 + 31);
  reset_rand();
  std::vector<int> colours;
  for (int i = 0; i < 50; ++i) colours.push_back(rand() % 14 + 1);
  EXPECT_EQ(getpixel(43, 5 + 40), colours.front()) << "the first star at (0, 5)";
  EXPECT_EQ(getpixel(472 + 43, 350 + 40), colours.back());
  for (const int c : colours) EXPECT_TRUE(c >= 1 && c <= 14);
}

TEST_F(Shell, LogoWaitsForAKeyAndAnExtendedKeyClosesTheAcknowledgement) {
  HeadlessHost& h = open_screen();
  bool logo_still_up = false;
  h.click(300, 300).wait(500).then([&] { logo_still_up = h.now_ms() < 2000; });
  h.ext(key::kUp);  // 0 ends the logo's wait; 72 closes the acknowledgement window
  star s;
  startup_animation(s);
  EXPECT_TRUE(logo_still_up);
  EXPECT_TRUE(h.script_done());
  EXPECT_FALSE(machine::key_waiting());
  EXPECT_EQ(getpixel(5, 5), DARKGRAY) << "the square covers the screen";
}

TEST_F(Shell, GrowingSquareSteps) {
  const std::array<int, 4> expected[] = {{300, 220, 340, 260}, {280, 200, 360, 280},
                                         {240, 160, 400, 320}, {180, 100, 460, 380},
                                         {100, 20, 540, 460},  {0, -80, 640, 560}};
  for (int step = 0; step < 6; ++step) {
    const auto sqr = square_at(step);
    EXPECT_EQ((std::array<int, 4>{sqr[0], sqr[1], sqr[4], sqr[5]}), expected[step]) << step;
    EXPECT_EQ(sqr[2], sqr[4]);
    EXPECT_EQ(sqr[3], sqr[1]);
    EXPECT_EQ(sqr[6], sqr[0]);
    EXPECT_EQ(sqr[7], sqr[5]);
  }
}

TEST_F(Shell, ClosingRainFollowsItsFlag) {
  for (const bool rain : {false, true}) {
    opts stored;
    stored.end_graphic = rain;
    stored.rtc = 0;
    ASSERT_FALSE(replace_file("orb.ini", encode_opts(stored)));
    HeadlessHost& h = use_headless_host();
    h.keys("\r\rxy");                   // the tour
    h.key(key::kEsc).key(key::kEnter);  // Esc on the main screen, YES
    EXPECT_EQ(orb_main(), 0);
    const int first_star = getpixel(43, 5 + 40);
    if (rain) {
      EXPECT_NE(first_star, LIGHTGRAY) << "a star over the desktop";
    } else {
      EXPECT_EQ(first_star, LIGHTGRAY) << "no star at exit";
    }
  }
}

TEST_F(Shell, WholeProgramFromTourToExit) {
  HeadlessHost& h = use_headless_host();
  h.keys("\r\rxy");                   // the tour
  h.key('k');                         // "Hit a key to continue.."
  h.keys("abc\r");                    // the name
  h.key('s').key('a');                // the logo and the acknowledgement
  h.key(key::kEsc).key(key::kEnter);  // Esc on the main screen, YES
  EXPECT_EQ(orb_main(), 0);
  EXPECT_TRUE(h.script_done());
  EXPECT_FALSE(h.is_open());
  std::ifstream in("orb.ini", std::ios::binary);
  const Bytes stored((std::istreambuf_iterator<char>(in)), {});
  const Bytes expected = {1, 0, 1, 0, 1, 0, 'a', 'b', 'c', 0, 0,    0,   0,
                          0, 0, 0, 0, 0, 0, 0,   0,   1,   0, 0x72, 0x03};
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(files_here(), std::vector<std::string>{"orb.ini"});
}

}  // namespace
}  // namespace orb
