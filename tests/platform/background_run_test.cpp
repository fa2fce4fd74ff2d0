// A program run in the background: how it ended and the last line it wrote
// on standard error, learnt without waiting, also when it wrote far more
// than a pipe holds, left a program of its own running, or read its input.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"

namespace orb {
namespace {

using namespace std::chrono_literals;

// Starts `script` under /bin/sh and waits (here, in the test) for its end
// through the descriptor the reminders wait on.
BackgroundRun::Outcome run_to_end(const std::string& script,
                                  std::chrono::milliseconds within = 5000ms) {
  BackgroundRun run;
  EXPECT_EQ(run.start("/bin/sh", {"sh", "-c", script}, true), 0);
  EXPECT_TRUE(run.running());
  EXPECT_GE(run.end_descriptor(), 0);
  pollfd end{run.end_descriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&end, 1, static_cast<int>(within.count())), 1) << "not ended in time";
  std::optional<BackgroundRun::Outcome> outcome = run.ended();
  EXPECT_TRUE(outcome.has_value());
  EXPECT_FALSE(run.running());
  EXPECT_FALSE(run.ended()) << "told once";
  return outcome.value_or(BackgroundRun::Outcome{-1, "still running"});
}

TEST(BackgroundRun, HowItEndedAndItsLastLine) {
  const struct {
    const char* what;
    const char* script;
    int status;
    const char* last_line;
  } cases[] = {
      {"a failure", "echo 'one' >&2; echo 'orb: the last' >&2; echo out; exit 3", 3,
       "orb: the last"},
      {"a success that said nothing", "exit 0", 0, ""},
      {"no line end, blank lines after", "printf 'cut short' >&2; exit 1", 1, "cut short"},
      {"blank lines at the end", "echo 'said' >&2; printf '\\n\\r\\n' >&2; exit 1", 1, "said"},
      {"killed", "echo 'before' >&2; kill -9 $$", 128 + 9, "before"},
      // More than a pipe holds: it must not stall on a full standard error.
      {"a megabyte of errors", "head -c 1000000 /dev/zero | tr '\\0' x >&2; echo >&2; echo end >&2",
       0, "end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BackgroundRun::Outcome outcome = run_to_end(c.script);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.last_line, c.last_line);
  }
}

// A program it leaves behind holds its standard error: the end still shows
// at once.
TEST(BackgroundRun, AProgramLeftBehindDoesNotHoldUpTheEnd) {
  const auto started = std::chrono::steady_clock::now();
  const BackgroundRun::Outcome outcome = run_to_end("sleep 5 & echo left >&2", 2000ms);
  EXPECT_EQ(outcome.last_line, "left");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2000ms);
}

// Its standard input is empty, never this program's (a terminal, or here a
// pipe that stays open), which it could wait on.
TEST(BackgroundRun, ItsInputIsEmpty) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int own_input = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  const BackgroundRun::Outcome outcome = run_to_end("read line; echo \"[$line]\" >&2", 2000ms);
  dup2(own_input, STDIN_FILENO);
  for (const int fd : {own_input, ends[0], ends[1]}) close(fd);
  EXPECT_EQ(outcome.last_line, "[]");
}

TEST(BackgroundRun, NothingWhileItRunsAndAReasonWhenItCannotStart) {
  BackgroundRun run;
  EXPECT_FALSE(run.ended()) << "none started";
  ASSERT_EQ(run.start("/bin/sh", {"sh", "-c", "sleep 0.3"}, true), 0);
  EXPECT_FALSE(run.ended());
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.start("/nonexistent/orb-commands", {"orb-commands"}, true), ENOENT);
  EXPECT_FALSE(run.running());
  EXPECT_EQ(run.end_descriptor(), -1);
}

}  // namespace
}  // namespace orb
