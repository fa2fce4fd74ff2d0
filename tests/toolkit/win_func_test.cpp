// The function window: when its hooks run, and a hook that draws its own
// window again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "tests/fresh_start.h"
#include "toolkit/winclass.h"

namespace orb {
namespace {

// Records the hook calls; `on_poll` lets a test act from inside the loop.
class Recorder : public win_func {
 public:
  int inits = 0, polls = 0;
  std::vector<char> calls;  // 'i' initfunc, 'w' winfunc
  std::function<void()> on_poll;
  std::function<void()> on_init;

  void winfunc() override {
    ++polls;
    calls.push_back('w');
    if (on_poll) on_poll();
  }
  void initfunc() override {
    ++inits;
    calls.push_back('i');
    if (on_init) on_init();
  }
};

class WinFuncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &open_screen();
    d.sb(3);
    for (int k = 1; k <= 3; ++k) d.sbt(k, "Button " + std::to_string(k));
  }

  HeadlessHost* host = nullptr;
  Recorder d;
};

TEST_F(WinFuncTest, WithoutFuncNoHookRunsAndTheMaximizeBoxIsDead) {
  d.setresizeable(1);
  host->click(549, 145).wait(5).key(key::kRight).key(key::kEnter);
  d.draw();
  EXPECT_EQ(d.inits + d.polls, 0);
  EXPECT_EQ(d.gettype(), 0);
  EXPECT_EQ(d.choice, 2);
}

TEST_F(WinFuncTest, InitOncePerDrawAndWinfuncOnEveryPoll) {
  d.setfunc(5);
  EXPECT_EQ(d.func, 1);
  d.on_init = [&] {
    const button& lit = d.b[static_cast<std::size_t>(d.choice - 1)];
    EXPECT_EQ(getpixel(lit.x - 40, lit.y), lit.c2) << "after the first redraw pass";
  };
  std::vector<bool> key_seen;
  d.on_poll = [&] { key_seen.push_back(machine::key_waiting()); };
  host->wait(100).key(key::kRight).wait(100).key(key::kRight).wait(100).key(key::kEnter);
  d.draw();
  EXPECT_EQ(d.choice, 3);
  EXPECT_EQ(d.inits, 1) << "key bytes that redraw do not repeat initfunc";
  ASSERT_GT(d.polls, 3) << "the hook also runs on the rounds that see no key";
  EXPECT_EQ(d.calls.front(), 'i');
  EXPECT_EQ(d.init, 1);
  EXPECT_TRUE(key_seen.back()) << "the poll that saw Enter ran winfunc before acting";
  EXPECT_EQ(std::count(key_seen.begin(), key_seen.end(), true), 3) << "once per key byte";

  host->key(key::kEnter);
  d.draw();
  EXPECT_EQ(d.inits, 2) << "each draw runs initfunc again";
}

TEST_F(WinFuncTest, PollOfAPressRunsWinfuncBeforeThePickIsShown) {
  d.setfunc(1);
  std::vector<int> choice_seen;
  std::vector<bool> tone_on;
  d.on_poll = [&] {
    choice_seen.push_back(d.choice);
    tone_on.push_back(!host->speaker_log().empty());
  };
  host->wait(10).click(444, 309, 50);
  d.draw();
  EXPECT_EQ(d.choice, 3);
  EXPECT_EQ(choice_seen.back(), 3) << "the press was judged before the hook";
  EXPECT_FALSE(tone_on.back()) << "and the hook ran before the tone";
  EXPECT_EQ(d.polls, static_cast<int>(choice_seen.size()));
}

TEST_F(WinFuncTest, HookSwitchesTheHooksOff) {
  d.setfunc(1);
  d.on_poll = [&] {
    if (d.polls == 3) d.setfunc(0);
  };
  // Each move wakes the loop for a round of its own.
  for (int x = 1; x <= 5; ++x) host->wait(10).move(x, x);
  host->wait(10).key(key::kEnter);
  d.draw();
  EXPECT_EQ(d.polls, 3);
  EXPECT_EQ(d.inits, 1);
}

// A hook may draw its own window: the inner run repaints, takes its pick,
// and the outer run polls on with that choice.
TEST_F(WinFuncTest, HookDrawsItsOwnWindow) {
  d.setfunc(1);
  int inner_runs = 0;
  d.on_poll = [&] {
    if (d.polls != 2) return;
    d.setfunc(0);
    ++inner_runs;
    d.draw();
    EXPECT_EQ(d.choice, 2) << "the inner pick";
    EXPECT_EQ(d.init, 0) << "the inner draw reset init and ran no hook";
  };
  host->wait(10).key(key::kRight).key(key::kEnter).wait(10).key(key::kEnter);
  d.draw();
  EXPECT_EQ(inner_runs, 1);
  EXPECT_EQ(d.polls, 2);
  EXPECT_EQ(d.inits, 1);
  EXPECT_EQ(d.choice, 2) << "the outer Enter confirms the inner pick";
  EXPECT_TRUE(host->script_done());
}

// The outer poll saw a press; the inner run then ended with Esc. Showing the
// outer pick must not touch a button that `choice` no longer names.
TEST_F(WinFuncTest, InnerEscAfterAnOuterPress) {
  d.setfunc(1);
  d.on_poll = [&] {
    if (d.func == 0 || d.choice != 3) return;
    d.setfunc(0);
    d.draw();
  };
  host->wait(10).press(444, 309).release(444, 309).key(key::kEsc).move(0, 0);
  d.draw();
  EXPECT_EQ(d.choice, 0);
}

}  // namespace
}  // namespace orb
