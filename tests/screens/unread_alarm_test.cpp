// The alarm of a diary that cannot be read: none is armed from the part
// that was read, and the screen that armed it says why.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "app/desktop.h"
#include "platform/fileio.h"
#include "platform/keys.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

namespace fs = std::filesystem;
using fileio::FaultPlan;
using key::kEnter;

// More records than one block of reading holds, so that a reading can fail
// after it has handed some of them over. Today's are at 11:00 in the first
// block and at 10:30 at the very end.
std::vector<appo> long_diary() {
  std::vector<appo> records(4000, make_appo("later", 6, 8, 2002, 9, 0));
  records.front() = make_appo("first", 5, 8, 2002, 11, 0);
  records.back() = make_appo("last", 5, 8, 2002, 10, 30);
  return records;
}

// Whichever call of the reading fails, the alarm is either the whole
// diary's or none, with the reason kept for the screen that asked.
TEST_F(DiaryTest, AReadingThatFailsAnywhereArmsNoAlarmFromAPart) {
  write_records(long_diary());
  int failed = 0;
  for (std::uint64_t n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    alarm_time = {1, 1};
    fileio::arm(FaultPlan::fail_at_call(n, EIO));
    const int count = getapps();
    if (!fileio::disarm().reached) break;
    if (the_alarm.unread) {
      ++failed;
      EXPECT_EQ(*the_alarm.unread, here() + ": " + std::strerror(EIO));
      EXPECT_EQ(count, 0);
      EXPECT_EQ(alarm_time, kNoAlarmTime);
    } else {
      EXPECT_EQ(count, 2);
      EXPECT_EQ(alarm_time, (hm{10, 30}));
    }
  }
  EXPECT_GE(failed, 3) << "the opening and both blocks' reads";
  EXPECT_EQ(getapps(), 2);
  EXPECT_FALSE(the_alarm.unread);
}

// An appointment saved into a diary that another program then makes
// unreadable (here: puts a folder in its place): the add arms no alarm and
// says why, as a listing would.
TEST_F(DiaryTest, AnAddThatCannotReadTheDiaryBackSaysWhyNoAlarmIsSet) {
  write_records({make_appo("kept", 5, 8, 2002, 15, 0)});
  const auto stored_size = static_cast<off_t>(fs::file_size(kDiaryPath) * 2);
  bool replaced = false;
  const auto other_program = [&] {
    struct stat info {};
    if (replaced || ::stat(kDiaryPath, &info) != 0 || info.st_size != stored_size) return;
    fs::rename(kDiaryPath, "ORB.OLD");
    fs::create_directory(kDiaryPath);
    replaced = true;
  };
  Framebuffer notice;
  host->keys("Tea").key(kEnter).key(kEnter).keys("16-00").key(kEnter);  // today at 16:00
  host->wait(5).then([&] { notice = screen(); }).key('x');
  fileio::arm(FaultPlan::meanwhile_at_call(1, other_program, 1000));
  appointment().addapp();
  fileio::disarm();
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(host->script_done()) << "one notice, dismissed";
  win expected;
  expected.stl("NO ALARM");
  set_lines(expected, {{2, "The alarm could not read the appointments:"},
                       {3, fitted_failure(here() + ": Is a directory", kDiaryPath)}});
  EXPECT_TRUE(shows(notice, expected));
  EXPECT_EQ(alarm_time, kNoAlarmTime);
  EXPECT_EQ(read_back("ORB.OLD"), (std::vector<appo>{make_appo("kept", 5, 8, 2002, 15, 0),
                                                     make_appo("Tea", 5, 8, 2002, 16, 0)}));
}

}  // namespace
}  // namespace orb::diary_test
