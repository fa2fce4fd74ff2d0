// Where the sync's settings live, whether a sync is set up, and how often
// the reminders sync, read from the settings file.
#include "app/autosync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/launch.h"
#include "tests/scratch_folder.h"

namespace orb {
namespace {

namespace fs = std::filesystem;

// A config home that is null, empty or relative is passed over in favour of the home folder. With
// no usable home either, the path is empty rather than a relative one.
TEST(SyncSettingsPath, ConfigHomeWhenAbsoluteElseHome) {
  EXPECT_EQ(launch::sync_settings_path("/x/config", "/home/ann"), "/x/config/orb/sync.conf");
  EXPECT_EQ(launch::sync_settings_path("relative", "/home/ann"), "/home/ann/.config/orb/sync.conf");
  EXPECT_EQ(launch::sync_settings_path("", "/home/ann"), "/home/ann/.config/orb/sync.conf");
  EXPECT_EQ(launch::sync_settings_path(nullptr, "/home/ann"), "/home/ann/.config/orb/sync.conf");
  EXPECT_EQ(launch::sync_settings_path(nullptr, nullptr), "");
  EXPECT_EQ(launch::sync_settings_path("relative", ""), "");
}

class SyncSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before setenv() replaces the variable, as the pointer from getenv() may not outlive
    // that.
    if (const char* before = std::getenv("XDG_CONFIG_HOME")) config_before = before;
    setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
  }
  void TearDown() override {
    if (config_before) {
      setenv("XDG_CONFIG_HOME", config_before->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // The relative path reaches the file under XDG_CONFIG_HOME only while the scratch folder is the
  // working directory.
  static void write_settings(const std::string& text) {
    fs::create_directories("config/orb");
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test reads it.
    std::ofstream("config/orb/sync.conf") << text;
  }

  ScratchFolder folder{"orb-autosync"};
  // Empty if the variable was not set, so that TearDown() removes it instead of leaving an empty
  // value.
  std::optional<std::string> config_before;
};

// The file's existence alone decides: an empty one counts as set up and leaves the interval at its
// default.
TEST_F(SyncSettingsTest, SetUpWhenTheFileExists) {
  EXPECT_FALSE(sync_set_up());
  EXPECT_EQ(sync_every_minutes(), kDefaultSyncMinutes);
  write_settings("");
  EXPECT_TRUE(sync_set_up());
  EXPECT_EQ(sync_every_minutes(), kDefaultSyncMinutes);
}

// 1 and 1440 are the bounds, so 0 and 1441 fall back to the default, as do trailing words and a
// number too large for 64 bits.
TEST_F(SyncSettingsTest, EveryMinutesFromItsLine) {
  const struct {
    const char* text;
    int minutes;
  } cases[] = {
      {"url = https://example.org/cal/\nuser = ann\nevery_minutes = 5\n", 5},
      {"every_minutes=30", 30},
      {"  every_minutes \t=  7  \r\n", 7},
      {"every_minutes = 1\nevery_minutes = 1440\n", 1440},  // the last one counts
      {"every_minutes = 0\n", kDefaultSyncMinutes},
      {"every_minutes = 1441\n", kDefaultSyncMinutes},
      {"every_minutes = -5\n", kDefaultSyncMinutes},
      {"every_minutes = 5 minutes\n", kDefaultSyncMinutes},
      {"every_minutes = 99999999999999999999\n", kDefaultSyncMinutes},
      {"every_minutes_x = 5\nuser = every_minutes = 5\n", kDefaultSyncMinutes},
      {"# every_minutes = 5\n", kDefaultSyncMinutes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_settings(c.text);
    EXPECT_EQ(sync_every_minutes(), c.minutes);
  }
}

// A folder or a pipe in the file's place is not waited on.
TEST_F(SyncSettingsTest, NoPlainFileGivesTheDefault) {
  fs::create_directories("config/orb/sync.conf");
  EXPECT_EQ(sync_every_minutes(), kDefaultSyncMinutes);
  // The folder has to go first, since mkfifo() fails on a name already taken.
  fs::remove("config/orb/sync.conf");
  ASSERT_EQ(mkfifo("config/orb/sync.conf", 0600), 0);
  // Opening a pipe without a writer for plain reading would block, so this would hang rather than
  // fail.
  EXPECT_EQ(sync_every_minutes(), kDefaultSyncMinutes);
}

}  // namespace
}  // namespace orb
