// An import stopped (as by a kill) or failing at any file call of the diary
// leaves the diary as it was or with every new record after the old ones,
// never a part; a failure exits 1, and the next import completes the work
// (the note of which records came from which event, beside the diary,
// included).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/ical.h"
#include "platform/fileio.h"
#include "tests/diary_support.h"

namespace orb::diary_test {
namespace {

using fileio::FaultPlan;

constexpr const char* kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20270701T080000\r\nSUMMARY:First\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20270702T090000\r\nSUMMARY:Second\\nline\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:20270703T100000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
    "SUMMARY:Third\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

struct Family {
  const char* what;
  std::uint64_t first;
  std::function<FaultPlan(std::uint64_t)> plan;
  bool stops;
};

TEST(ImportUnderFaults, LeavesTheOldDiaryOrTheWholeNewOne) {
  const ScratchFolder folder("orb-ics");
  std::ofstream("work.ics", std::ios::binary) << kCalendar;
  ImportOptions options;
  options.file = "work.ics";
  options.from = diary_date{1, 1, 2027};
  options.until = diary_date{31, 12, 2027};
  // A record whose bytes hold a line feed, which the stored form doubles.
  const std::vector<appo> before = {make_appo("Dentist\n", 13, 10, 2027, 10, 13),
                                    make_appo("Lunch", 14, 10, 2027, 12, 30)};
  std::vector<appo> after = before;
  for (const auto& [name, dd, h] : {std::tuple{"First", 1, 8},
                                    {"Second line", 2, 9},
                                    {"Third", 3, 10},
                                    {"Third", 4, 10},
                                    {"Third", 5, 10}})
    after.push_back(make_appo(name, dd, 7, 2027, h, 0));
  const Bytes old_bytes = stored_form(before), new_bytes = stored_form(after);

  const Family families[] = {
      {"stopped at call", 1, FaultPlan::stop_at_call, true},
      {"stopped after bytes", 0, FaultPlan::stop_after_bytes, true},
      {"call fails", 1, [](std::uint64_t n) { return FaultPlan::fail_at_call(n, EIO); }, false},
      {"disk full after bytes", 0,
       [](std::uint64_t n) { return FaultPlan::fail_after_bytes(n, ENOSPC); }, false},
  };
  for (const Family& family : families) {
    for (std::uint64_t n = family.first;; n += n < 64 ? 1 : 4096) {
      SCOPED_TRACE(std::string(family.what) + " " + std::to_string(n));
      write_records(before);
      std::filesystem::remove("ORB.UID");
      int status = -1;
      fileio::arm(family.plan(n));
      try {
        status = import_ics_command(options);
      } catch (const SimulatedCrash&) {
        // The program ends here, as if killed.
      }
      const fileio::FaultReport report = fileio::disarm();
      const Bytes left = file_bytes();
      ASSERT_TRUE(left == old_bytes || left == new_bytes);
      if (!report.reached) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(left, new_bytes);
        break;
      }
      if (!family.stops && left == old_bytes) {
        EXPECT_EQ(status, 1);
      }
      // The next import finds what the first one left and completes it.
      EXPECT_EQ(import_ics_command(options), 0);
      EXPECT_EQ(file_bytes(), new_bytes);
      EXPECT_EQ(folder_names(), (std::vector<std::string>{"ORB.DAT", "ORB.UID", "work.ics"}));
    }
  }
}

}  // namespace
}  // namespace orb::diary_test
