// Crash safety: every file call of saving the settings, adding an
// appointment and packing the diary is made to fail (a full disk, a
// read-only folder, a faulty disk), or the program is stopped there or after
// any number of bytes written. What is left decodes and keeps what was
// stored, a failure is told, and the next normal run completes the work.
#include <fcntl.h>
#include <sys/xattr.h>

#include <cstring>
#include <functional>

#include "app/desktop.h"
#include "platform/fileio.h"
#include "platform/keys.h"
#include "tests/diary_support.h"
#include "toolkit/winclass.h"

namespace orb::diary_test {
namespace {

namespace fs = std::filesystem;
using fileio::FaultPlan;
using fileio::FaultReport;

using key::kEnter, key::kRight;
constexpr std::uint64_t kMostSteps = 100000;

struct FaultFamily {
  std::string what;
  std::uint64_t first;  // the first n tried
  std::function<FaultPlan(std::uint64_t)> plan;
  bool stops;
  int error;  // the errno a failure reports
};

std::vector<FaultFamily> families() {
  std::vector<FaultFamily> all;
  const std::pair<int, const char*> errors[] = {
      {ENOSPC, "ENOSPC"}, {EROFS, "EROFS"}, {EACCES, "EACCES"}, {EIO, "EIO"}};
  for (const auto& [error, name] : errors) {
    all.push_back({std::string("call fails with ") + name, 1,
                   [error](std::uint64_t n) { return FaultPlan::fail_at_call(n, error); }, false,
                   error});
  }
  all.push_back({"disk full after bytes", 0,
                 [](std::uint64_t n) { return FaultPlan::fail_after_bytes(n, ENOSPC); }, false,
                 ENOSPC});
  all.push_back({"stopped at call", 1, FaultPlan::stop_at_call, true, 0});
  all.push_back({"stopped after bytes", 0, FaultPlan::stop_after_bytes, true, 0});
  return all;
}

// One operation as the user runs it, and what may stand in its file after.
struct Operation {
  std::string file;
  Bytes before;  // as the run finds it
  Bytes kept;    // what of it every outcome keeps (a torn tail may go)
  Bytes after;   // after a whole run
  // A stop may leave `kept` and the first bytes of what follows in `after`.
  bool may_tear = false;
  // The files a failure's reason may name, by their names in the folder
  // ("" the folder itself); a reason gives the full path.
  std::vector<std::string> reason_paths;
  std::function<void(win&, const std::string& reason)> notice;  // the window telling a failure
  // The window telling that a run that completed could not read its file
  // back (the add, which then arms no alarm); none where a run reads nothing.
  std::function<void(win&, const std::string& reason)> unread_notice = nullptr;
  std::function<void(HeadlessHost&)> keys;  // taken before any notice
  std::function<void()> prepare = [] {};    // after `before` is written
  std::function<void()> run;
  std::function<void(bool completed)> readers_see;
  std::function<void(bool completed)> run_again;  // a later normal run
};

FaultReport run_under(const FaultPlan& plan, const std::function<void()>& run) {
  fileio::arm(plan);
  try {
    run();
  } catch (const SimulatedCrash&) {
    // The program ends here, as if killed.
  } catch (...) {
    fileio::disarm();
    throw;
  }
  return fileio::disarm();
}

int open_descriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

bool is_prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class CrashSafetyTest : public DiaryTest {
 protected:
  void under_every_fault(const Operation& op) {
    for (const FaultFamily& family : families()) {
      const int failures_before = failures();  // each family stops at its first failure
      for (std::uint64_t n = family.first;; ++n) {
        SCOPED_TRACE(family.what + " " + std::to_string(n));
        start(op);
        const int descriptors = open_descriptors();
        const FaultReport report = run_under(family.plan(n), op.run);
        EXPECT_EQ(open_descriptors(), descriptors) << "every descriptor is closed";
        const bool completed = check_left(op, family, report);
        at(kMorning);
        op.run_again(completed);
        EXPECT_EQ(folder_names(), std::vector<std::string>{op.file}) << "no stray temporary";
        if (failures() > failures_before || !report.reached) break;
        ASSERT_LT(n, kMostSteps) << "the fault is never passed";
      }
    }
  }

 private:
  static int failures() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  static constexpr LocalTime kMorning{2002, 8, 5, 10, 0, 0, 0};

  void start(const Operation& op) {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    write_bytes(op.before, op.file);
    op.prepare();
    at(kMorning);
    op.keys(*host);
    host->wait(5).then([this] { notice_ = screen(); }).key('x');
  }

  // Checks the file a faulted run left; whether the run completed.
  bool check_left(const Operation& op, const FaultFamily& family, const FaultReport& report) {
    const Bytes left = file_bytes(op.file);
    const bool completed = left == op.after;
    const bool unchanged = left == op.before || left == op.kept;
    if (family.stops) {
      const bool torn = op.may_tear && is_prefix(op.kept, left) && is_prefix(left, op.after);
      EXPECT_TRUE(completed || unchanged || torn) << left.size() << " bytes left";
      EXPECT_EQ(report.calls_after_stop, 0u) << "a clean-up that a crash would not make";
      EXPECT_FALSE(host->script_done()) << "a stopped program tells nothing";
    } else {
      EXPECT_TRUE(completed || unchanged) << left.size() << " bytes left";
      if (completed && op.unread_notice && host->script_done()) {
        // The fault came after the write, in the reading back.
        EXPECT_TRUE(told_why(op, op.unread_notice, family.error));
      } else {
        EXPECT_EQ(host->script_done(), !completed) << "a failure is told, a success is not";
        if (!completed) {
          EXPECT_TRUE(told_why(op, op.notice, family.error));
        }
      }
    }
    op.readers_see(completed);
    return completed;
  }

  ::testing::AssertionResult told_why(const Operation& op,
                                      const decltype(Operation::notice)& notice, int error) {
    // A replacement that cannot copy the old file's attributes says so.
    for (const std::string& path : op.reason_paths) {
      for (const char* what : {"", "Cannot keep its attributes: "}) {
        win expected;
        const fs::path full = path.empty() ? fs::current_path() : fs::current_path() / path;
        notice(expected, fitted_failure(full.string() + ": " + what + std::strerror(error), path));
        if (shows(notice_, expected)) return ::testing::AssertionSuccess();
      }
    }
    return ::testing::AssertionFailure() << "no notice giving the reason";
  }

  Framebuffer notice_{};
};

// The layer itself: a failed call does nothing, a full disk writes what fits
// and then refuses, a stop writes up to its limit and closes what was open.
TEST_F(CrashSafetyTest, TheFileLayerFailsAndStopsWhereThePlanSays) {
  const std::uint8_t data[4] = {1, 2, 3, 4};
  const auto open_file = [] { return fileio::open("f", O_WRONLY | O_CREAT | O_TRUNC, 0666); };

  fileio::arm(FaultPlan::fail_at_call(2, EROFS));
  int fd = open_file();
  EXPECT_EQ(fileio::write(fd, data, 4), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(fileio::write(fd, data, 4), 4) << "only the planned call fails";
  EXPECT_EQ(fileio::close(fd), 0);
  FaultReport report = fileio::disarm();
  EXPECT_TRUE(report.reached);
  EXPECT_EQ(report.calls, 4u);
  EXPECT_EQ(file_bytes("f"), Bytes(data, data + 4));

  fileio::arm(FaultPlan::fail_after_bytes(6, ENOSPC));
  fd = open_file();
  EXPECT_EQ(fileio::write(fd, data, 4), 4);
  EXPECT_EQ(fileio::write(fd, data, 4), 2) << "what fits";
  EXPECT_EQ(fileio::write(fd, data, 4), -1);
  EXPECT_EQ(errno, ENOSPC);
  fileio::close(fd);
  EXPECT_EQ(fileio::disarm().bytes_written, 6u);
  EXPECT_EQ(file_bytes("f"), (Bytes{1, 2, 3, 4, 1, 2}));

  const int descriptors = open_descriptors();
  fileio::arm(FaultPlan::stop_after_bytes(3));
  fd = open_file();
  EXPECT_THROW(fileio::write(fd, data, 4), SimulatedCrash);
  EXPECT_EQ(open_descriptors(), descriptors) << "closed as a killed process's are";
  EXPECT_EQ(fileio::close(fd), 0) << "a destructor may close it again";
  EXPECT_EQ(fileio::unlink("f"), -1) << "a stopped program does nothing more";
  report = fileio::disarm();
  EXPECT_EQ(report.calls_after_stop, 1u);
  EXPECT_EQ(file_bytes("f"), (Bytes{1, 2, 3}));

  fileio::arm(FaultPlan::stop_at_call(2));
  fd = open_file();
  EXPECT_EQ(fileio::close(fd), 0) << "a stop at a close comes at the next call";
  EXPECT_THROW(fileio::unlink("f"), SimulatedCrash);
  EXPECT_TRUE(fileio::disarm().reached);
  EXPECT_TRUE(fs::exists("f"));
}

// Both checksums hold a line feed, stored as a pair.
opts settings_for(std::string_view name, std::int16_t theme) {
  opts record;
  record.start_graphic = record.end_graphic = record.rtc = 1;
  set_text(record.name, name);
  record.theme = theme;
  record.crc = name_checksum(name);
  return record;
}

Bytes stored_settings(const opts& record) { return dos_encode(encode_opts(record)); }

TEST_F(CrashSafetyTest, SavingTheSettings) {
  const opts old_settings = settings_for("Friedrich", 0);
  const opts new_settings = settings_for("Ferdinand", 2);
  const Bytes old_file = stored_settings(old_settings);
  under_every_fault({
      .file = "orb.ini",
      .before = old_file,
      .kept = old_file,
      .after = stored_settings(new_settings),
      .reason_paths = {"orb.ini", ""},
      .notice =
          [](win& window, const std::string& reason) {
            window.stl("Settings not saved");
            set_lines(window, {{1, "Your settings could not be saved to orb.ini:"},
                               {2, reason},
                               {4, "They stay in force until you leave ORB."},
                               {5, "Hit a key to continue..."}});
          },
      .keys = [](HeadlessHost&) {},
      .run =
          [&] {
            ini = new_settings;
            save_set();
          },
      .readers_see =
          [&](bool completed) {
            const std::optional<Bytes> stored = read_head("orb.ini", 2 * kOptsBytes);
            ASSERT_TRUE(stored);
            EXPECT_EQ(checked_record(*stored), completed ? new_settings : old_settings);
            EXPECT_EQ(ini, new_settings) << "kept in memory";
          },
      .run_again =
          [&](bool) {
            ini = new_settings;
            save_set();
            EXPECT_EQ(checked_record(*read_head("orb.ini", 2 * kOptsBytes)), new_settings);
          },
  });
}

// Fields that run through the bytes 0x0A and 0x0D; one of today's.
const std::vector<appo> kStored = {make_appo("Dentist", 13, 10, 2002, 10, 13),
                                   make_appo("Lunch", 5, 8, 2002, 13, 10),
                                   make_appo("Tax\rreturn", 10, 1, 2003, 9, 0)};

int todays(const std::vector<appo>& records) {
  return static_cast<int>(std::count_if(records.begin(), records.end(), [](const appo& r) {
    return r.dd == 5 && r.mm == 8 && r.yy == 2002;
  }));
}

std::vector<appo> with(std::vector<appo> records, const appo& more) {
  records.push_back(more);
  return records;
}

// Adds "Tenth" on 10-10-2002 at 10:10 through the dialogs, on a diary that
// holds kStored and `tail`, the start of a record a crash cut short.
Operation adding_after(const Bytes& tail) {
  const appo added = make_appo("Tenth", 10, 10, 2002, 10, 10);
  const appo next = make_appo("Next", 5, 8, 2002, 18, 10);
  Bytes before = stored_form(kStored);
  before.insert(before.end(), tail.begin(), tail.end());
  return {
      .file = kDiaryPath,
      .before = before,
      .kept = stored_form(kStored),
      .after = stored_form(with(kStored, added)),
      .may_tear = true,
      .reason_paths = {kDiaryPath},
      .notice =
          [](win& window, const std::string& reason) {
            window.stl("NOT SAVED");
            set_lines(window, {{2, "The appointment was not saved:"}, {3, reason}});
          },
      .unread_notice =
          [](win& window, const std::string& reason) {
            window.stl("NO ALARM");
            set_lines(window, {{2, "The alarm could not read the appointments:"}, {3, reason}});
          },
      .keys =
          [](HeadlessHost& h) {
            h.keys("Tenth").key(kEnter).ext(kRight).ext(kRight).key(kEnter);         // Other
            h.keys("10-10-2002").key(kEnter).keys("10-10").key(kEnter).key(kEnter);  // A.M.
          },
      .run = [] { appointment().addapp(); },
      .readers_see =
          [=](bool completed) {
            const std::vector<appo> records = completed ? with(kStored, added) : kStored;
            EXPECT_EQ(read_back(), records);
            EXPECT_EQ(getapps(), todays(records));
          },
      .run_again =
          [=](bool completed) {
            const std::vector<appo> records =
                with(completed ? with(kStored, added) : kStored, next);
            EXPECT_FALSE(append_appo(next));
            EXPECT_EQ(file_bytes(), stored_form(records)) << "only whole records";
            EXPECT_EQ(read_back(), records);
            EXPECT_EQ(getapps(), todays(records));
          },
  };
}

TEST_F(CrashSafetyTest, AddingAnAppointment) { under_every_fault(adding_after({})); }

TEST_F(CrashSafetyTest, AddingAnAppointmentAfterACrashTornRecord) {
  const Bytes torn = stored_form({make_appo("Torn", 10, 10, 2002, 10, 10)});
  under_every_fault(adding_after(Bytes(torn.begin(), torn.begin() + 41)));  // 0x0D, no 0x0A
}

const std::vector<appo> kPackable = {
    make_appo("Old", 10, 10, 2001, 10, 10),   make_appo("Today", 5, 8, 2002, 13, 10),
    make_appo("Gone", 4, 8, 2002, 10, 13),    make_appo("Later", 10, 10, 2002, 10, 10),
    make_appo("Old\ntoo", 31, 7, 2002, 9, 0), make_appo("Next", 13, 1, 2003, 10, 0)};

std::vector<appo> pack_survivors() {
  std::vector<appo> survivors;
  std::copy_if(kPackable.begin(), kPackable.end(), std::back_inserter(survivors),
               [](const appo& r) {
                 return not_before({r.dd, r.mm, r.yy}, {5, 8, 2002});
               });
  return survivors;
}

// "Pack Old" through its dialog.
Operation packing() {
  const std::vector<appo>& all = kPackable;
  const std::vector<appo> survivors = pack_survivors();
  return {
      .file = kDiaryPath,
      .before = stored_form(all),
      .kept = stored_form(all),
      .after = stored_form(survivors),
      .reason_paths = {kDiaryPath, ""},
      .notice =
          [](win& window, const std::string& reason) {
            window.stl("NOT PACKED");
            set_lines(window, {{2, "The old appointments were not deleted:"}, {3, reason}});
          },
      .keys = [](HeadlessHost& h) { h.key(kEnter); },  // YES-Delete
      .run = [] { appointment().pack(); },
      .readers_see = [=](bool completed) { EXPECT_EQ(read_back(), completed ? survivors : all); },
      .run_again =
          [=](bool) {
            EXPECT_FALSE(pack_diary(today()));
            EXPECT_EQ(file_bytes(), stored_form(survivors));
          },
  };
}

TEST_F(CrashSafetyTest, PackingTheDiary) { under_every_fault(packing()); }

// An ACL that lets the user nobody write and a note of the user's own, as
// setfacl and setfattr store them.
const std::vector<std::pair<const char*, Bytes>> kAttributes = {
    {"system.posix_acl_access",
     {2, 0,    0,    0,    1,    0,    6,    0, 0xFF, 0xFF, 0xFF, 0xFF, 2,    0,    6,
      0, 0xFE, 0xFF, 0,    0,    4,    0,    4, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0,
      6, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF}},
    {"user.note", {'k', 'e', 'p', 't'}},
};

Bytes attribute_of(const char* path, const char* name) {
  Bytes value(64);
  const ssize_t n = getxattr(path, name, value.data(), value.size());
  value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return value;
}

// Whatever stops or fails a pack, the diary keeps its ACL and its note;
// where they cannot be copied, the old diary stays and the notice says why.
TEST_F(CrashSafetyTest, PackingADiaryWithAnAclAndAnAttribute) {
  if (!use_folder_keeping_attributes()) GTEST_SKIP() << "no file system here keeps attributes";
  Operation op = packing();
  op.prepare = [] {
    for (const auto& [name, value] : kAttributes)
      ASSERT_EQ(setxattr(kDiaryPath, name, value.data(), value.size(), 0), 0) << name;
  };
  op.readers_see = [plain = op.readers_see](bool completed) {
    plain(completed);
    for (const auto& [name, value] : kAttributes) EXPECT_EQ(attribute_of(kDiaryPath, name), value);
  };
  under_every_fault(op);
}

// A diary with a second name is packed in place: whatever stops or fails the
// pack, the diary reads as before or as packed; the next pack leaves both
// names the packed diary and nothing beside them.
TEST_F(CrashSafetyTest, PackingAHardLinkedDiary) {
  constexpr const char* kOther = "diary-link";
  const Bytes before = stored_form(kPackable);
  const Bytes after = stored_form(pack_survivors());
  for (const FaultFamily& family : families()) {
    for (std::uint64_t n = family.first;; ++n) {
      SCOPED_TRACE(family.what + " " + std::to_string(n));
      for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
      write_bytes(before);
      fs::create_hard_link(kDiaryPath, kOther);
      Failure error;
      const FaultReport report = run_under(family.plan(n), [&] {
        error = pack_diary({5, 8, 2002});
      });
      if (family.stops) {
        EXPECT_EQ(report.calls_after_stop, 0u) << "a clean-up that a crash would not make";
      } else if (error) {
        EXPECT_TRUE(error->ends_with(std::strerror(family.error))) << *error;
      }
      const Bytes read = stored_form(read_back());
      EXPECT_TRUE(read == after || (read == before && (error || family.stops)))
          << read.size() << " bytes read";
      const Bytes other = file_bytes(kOther);
      EXPECT_TRUE(other == read) << "once read, finished under both names";
      EXPECT_FALSE(pack_diary({5, 8, 2002}));
      EXPECT_EQ(file_bytes(kDiaryPath), after);
      EXPECT_EQ(file_bytes(kOther), after);
      EXPECT_EQ(fs::hard_link_count(kDiaryPath), 2u);
      EXPECT_EQ(folder_names(), (std::vector<std::string>{kDiaryPath, kOther}));
      if (::testing::Test::HasFailure() || !report.reached) break;
      ASSERT_LT(n, kMostSteps) << "the fault is never passed";
    }
  }
}

}  // namespace
}  // namespace orb::diary_test
