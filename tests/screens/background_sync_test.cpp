// The window's sync in the background, with the code the program's entry
// installs (sync_from_window) and a stand-in for orb-commands: a script in
// the test's folder that notes its process and arguments in calls.log, then
// does what the test asks (succeeds, fails with a reason line, or waits for
// a file). The script runs as a real child process, so a test waits in real
// time for it to end before the next screen looks at its outcome.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/appointments.h"
#include "app/autosync.h"
#include "app/desktop.h"
#include "app/shell.h"
#include "platform/keys.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

namespace fs = std::filesystem;

using key::kDelete, key::kDown, key::kEnter, key::kEsc, key::kF2, key::kLeft, key::kRight;

constexpr const char* kCalls = "calls.log";
const std::string kReason =
    "cannot reach https://calendar.example.org/remote.php/dav/calendars/ann/personal/: "
    "Connection refused";

class BackgroundSyncTest : public DiaryTest {
 protected:
  void SetUp() override {
    DiaryTest::SetUp();
    const char* before = std::getenv("XDG_CONFIG_HOME");
    config_before = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("XDG_CONFIG_HOME", here("config").c_str(), 1);
    sync_from_window(here("orb-commands"));
  }

  void TearDown() override {
    wait_for_calls(calls().size());
    on_diary_saved = nullptr;
    on_sync_failure = nullptr;
    if (config_before) {
      setenv("XDG_CONFIG_HOME", config_before->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    DiaryTest::TearDown();
  }

  void set_up_sync() {
    fs::create_directories("config/orb");
    std::ofstream("config/orb/sync.conf") << "url = https://calendar.example.org/\nuser = ann\n";
  }

  // The stand-in for orb-commands: notes itself, then runs `then`.
  void stand_in(std::string_view then) {
    std::ofstream(here("orb-commands")) << "#!/bin/sh\necho \"$$ $*\" >> " << kCalls << "\n"
                                        << then << "\n";
    chmod(here("orb-commands").c_str(), 0755);
  }

  // The stand-in's runs so far, as "PID ARGUMENTS".
  static std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::ifstream in(kCalls);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits until `count` runs have begun and each has ended (a zombie
  // waiting to be collected counts as ended).
  static void wait_for_calls(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto ended = [](const std::string& call) {
      std::ifstream stat("/proc/" + call.substr(0, call.find(' ')) + "/stat");
      std::string pid, name, state;
      return !(stat >> pid >> name >> state) || state == "Z";
    };
    for (;;) {
      const std::vector<std::string> now = calls();
      if (now.size() >= count && std::all_of(now.begin(), now.end(), ended)) return;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stand-in did not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string arguments(std::size_t k) const {
    const std::string call = calls().at(k);
    return call.substr(call.find(' ') + 1);
  }

  std::optional<std::string> config_before;
};

// The keys of "Add New" for an appointment today at 14:30.
void add_keys(HeadlessHost& h) {
  h.keys("Dentist").key(kEnter).key(kEnter).keys("14-30").key(kEnter);
}

// With no settings file the window never runs the program and never shows
// anything more, whatever is saved.
TEST_F(BackgroundSyncTest, NothingStartsOrShowsWithoutASyncSetUp) {
  stand_in("exit 1");
  host->ext(kRight).ext(kRight).ext(kRight).key(kEnter);  // Add New
  add_keys(*host);
  host->then([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
  host->ext(kLeft).ext(kLeft).key(kEnter).key(kEnter);  // Show All, its one page
  host->key(kEsc);
  ::testing::internal::CaptureStderr();
  diary();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(host->script_done()) << "no window came between";
  EXPECT_FALSE(fs::exists(kCalls));
  EXPECT_EQ(said.find("not synced"), std::string::npos) << said;
  EXPECT_EQ(read_back().size(), 1u);
}

// An add, a change and a delete on a list page, an undo and "Delete All"
// each start one sync of the window's data folder; packing and a listing
// start none.
TEST_F(BackgroundSyncTest, EachSaveStartsOneSyncOfTheDataFolder) {
  set_up_sync();
  stand_in("exit 0");
  write_records({make_appo("Old", 1, 8, 2002, 9, 0), make_appo("Lunch", 5, 8, 2002, 12, 15)});
  const struct {
    const char* what;
    std::function<void(HeadlessHost&)> keys;
    std::function<void()> run;
    bool changes;
    std::size_t syncs;
  } cases[] = {
      {"add", add_keys, [] { appointment().addapp(); }, true, 1},
      {"listing", [](HeadlessHost& h) { h.key(kEnter); }, [] { appointment().show(1); }, false, 0},
      {"change",
       [](HeadlessHost& h) {
         h.ext(kDown).ext(kF2).keys("Brunch").key(kEnter).ext(kLeft).key(kEnter).key(kEnter);
         h.key(kEnter);
       },
       [] { appointment().show(1); }, true, 1},
      {"delete",
       [](HeadlessHost& h) { h.ext(kDown).ext(kDelete).ext(kRight).key(kEnter).key(kEnter); },
       [] { appointment().show(1); }, true, 1},
      {"undo", [](HeadlessHost& h) { h.keys("u").key(kEnter); }, [] { appointment().show(1); },
       true, 1},
      {"pack", [](HeadlessHost& h) { h.key(kEnter); }, [] { appointment().pack(); }, true, 0},
      {"delete all", [](HeadlessHost& h) { h.ext(kRight).key(kEnter); },
       [] { appointment().del(); }, true, 1},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<appo> before = read_back();
    c.keys(*host);
    c.run();
    EXPECT_TRUE(host->script_done());
    EXPECT_NE(read_back() == before, c.changes) << "the case did what it meant to";
    expected += c.syncs;
    wait_for_calls(expected);
    EXPECT_EQ(calls().size(), expected);
    EXPECT_FALSE(sync_failure()) << "the stand-in succeeded";
  }
  for (std::size_t k = 0; k < calls().size(); ++k)
    EXPECT_EQ(arguments(k), "--data " + folder->path().string() + " --sync");
}

// The failure shows on the next screen opened, "NOT SYNCED" with the whole
// reason on lines of the window's width, broken between words (a web
// address wider than a line goes on on the next), and not again; the whole
// reason also goes to standard error.
TEST_F(BackgroundSyncTest, AFailedSyncIsShownOnceOnTheNextScreen) {
  set_up_sync();
  stand_in("echo 'progress: 1 of 2' >&2\necho 'orb: " + kReason + "' >&2\nexit 1");
  Framebuffer notice, listing;
  host->ext(kRight).ext(kRight).ext(kRight).key(kEnter);  // Add New
  add_keys(*host);
  host->then([this] { wait_for_calls(1); });
  host->ext(kLeft).ext(kLeft).key(kEnter);  // Show All
  host->wait(5).then([&] { notice = screen(); }).key('x');
  host->key(kEnter);  // the listing's one page
  host->key(kEnter);  // Show All again
  host->wait(5).then([&] { listing = screen(); }).key(kEnter);
  host->key(kEsc);
  ::testing::internal::CaptureStderr();
  diary();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(host->script_done());
  ASSERT_EQ(calls().size(), 1u);

  constexpr std::string_view kLead = "The diary was not synced:";
  win expected;
  expected.stl("NOT SYNCED");
  set_lines(expected, {{2, kLead},
                       {3, "cannot reach"},
                       {4, "https://calendar.example.org/remote.php/dav/calendars/an"},
                       {5, "n/personal/: Connection refused"}});
  expected.setwait(0);
  expected.draw();
  EXPECT_LE(expected.x2, kScreenWidth - 1) << "the close box is on the screen";
  EXPECT_TRUE(shows(notice, expected));
  EXPECT_FALSE(shows(listing, expected)) << "shown once";
  EXPECT_NE(said.find("orb: The diary was not synced: " + kReason + "\n"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("not synced"), said.rfind("not synced")) << said;
}

// A sync that ends after the diary was left shows as the main screen opens
// its next section, here the calendar.
TEST_F(BackgroundSyncTest, AFailureThatComesLaterShowsAsTheMainScreenOpensASection) {
  set_up_sync();
  stand_in("while [ ! -e go ]; do sleep 0.01; done\necho 'orb: the server said 503' >&2\nexit 1");
  Framebuffer notice;
  host->key(kEnter);                                      // DIARY
  host->ext(kRight).ext(kRight).ext(kRight).key(kEnter);  // Add New
  add_keys(*host);
  host->key(kEsc);  // leaves the diary while the sync runs
  host->then([this] {
    std::ofstream("go").close();
    wait_for_calls(1);
  });
  host->ext(kRight).key(kEnter);  // CALENDAR
  host->wait(5).then([&] { notice = screen(); }).key('x');
  host->wait(5).key('x');       // the calendar
  host->key(kEsc).key(kEnter);  // the exit question, YES
  ::testing::internal::CaptureStderr();
  main_screen();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(host->script_done());
  win expected;
  expected.stl("NOT SYNCED");
  set_lines(expected, {{2, "The diary was not synced:"}, {3, "the server said 503"}});
  EXPECT_TRUE(shows(notice, expected));
  EXPECT_NE(said.find("orb: The diary was not synced: the server said 503\n"), std::string::npos)
      << said;
}

// Saves while a sync runs start no second one beside it, but one more once
// it has ended, when the next screen opens.
TEST_F(BackgroundSyncTest, SavesDuringASyncStartOneMoreWhenItEnds) {
  set_up_sync();
  stand_in("while [ ! -e go ]; do sleep 0.01; done");
  for (int k = 0; k < 3; ++k) {
    add_keys(*host);
    appointment().addapp();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls().size(), 1u) << "one at a time";
  EXPECT_FALSE(sync_failure()) << "the running sync is not waited for";
  EXPECT_EQ(calls().size(), 1u);
  std::ofstream("go").close();
  wait_for_calls(1);
  EXPECT_FALSE(sync_failure());  // as a screen opens
  wait_for_calls(2);
  EXPECT_FALSE(sync_failure());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls().size(), 2u) << "one more for all three saves";
}

}  // namespace
}  // namespace orb::diary_test
