// The two-way sync of the diary with a collection held in memory: what
// each side's changes do to the other, conflicts, deletions held back,
// series edited by EXDATE and RECURRENCE-ID, and syncs cut off or killed at
// each request, after which a clean sync converges.
#include "app/sync.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/appointments.h"
#include "app/ical.h"
#include "platform/fileio.h"
#include "platform/text_field.h"
#include "tests/memory_collection.h"
#include "tests/scratch_folder.h"

namespace orb::sync_test {
namespace {

// Counting in day numbers carries the offset over month and year ends. The base is read at each
// call, so the same offset names another date once the clock has moved: after one day, -1 gives
// what 0 gave before.
diary_date day_from_today(int days) {
  return civil_from_days(day_number(import_first_day()) + days);
}

// The hour and minute are stored as given, with no range check, and the date is fixed when the
// record is made, not when it is compared.
appo make(std::string_view name, int days, int h, int m) {
  appo record;
  set_text(record.name, name);
  const diary_date day = day_from_today(days);
  record.dd = day.dd;
  record.mm = day.mm;
  record.yy = day.yy;
  record.h = static_cast<std::int16_t>(h);
  record.m = static_cast<std::int16_t>(m);
  return record;
}

// Numbers are not padded: a Dentist at 9:00 on 5 August 2002 gives "Dentist 5-8-2002 9:0". Both
// sides of a comparison must therefore come from this function, never from text typed into a test.
std::string text_of_record(const appo& r) {
  return std::string(text_of(r.name)) + " " + std::to_string(r.dd) + "-" + std::to_string(r.mm) +
         "-" + std::to_string(r.yy) + " " + std::to_string(r.h) + ":" + std::to_string(r.m);
}

using Appointments = std::multiset<std::string>;

// A multiset ignores the order of the records but counts copies, so an appointment that a sync
// stored twice does not compare equal to the same appointment stored once.
Appointments as_set(const std::vector<appo>& records) {
  Appointments set;
  for (const appo& r : records) set.insert(text_of_record(r));
  return set;
}

std::vector<appo> diary_records() {
  std::vector<appo> records;
  // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that returns
  // void. A failed read is reported, and the records decoded so far are still returned.
  EXPECT_FALSE(for_each_record(kDiaryPath,
                               [&](RecordBytes bytes) { records.push_back(decode_appo(bytes)); }));
  return records;
}

// The appointments the server's events give, read as the sync reads them.
Appointments server_set(const MemoryCollection& server) {
  std::vector<appo> records;
  for (const auto& [href, stored] : server.members()) {
    CalendarRecords read;
    ImportOptions options;
    // The window reaches far past the 20 days ahead that the compared appointments use at most, so
    // no event drops out of the comparison because of its date.
    options.from = day_from_today(-400);
    options.until = day_from_today(400);
    // An event that cannot be read fails the test and names its href. A test that puts a broken
    // event on the server must therefore compare the diary alone.
    EXPECT_FALSE(read_calendar_text(stored.ics, options, read)) << href;
    records.insert(records.end(), read.records.begin(), read.records.end());
  }
  return as_set(records);
}

// A second client's event at a wall-clock time, repeating by `rule`.
std::string phone_event(const std::string& uid, std::string_view name, int days, int h, int m,
                        std::string_view rule = {}) {
  const diary_date day = day_from_today(days);
  char start[32];
  // 8:00 on 1 July 2027 gives 20270701T080000, 15 characters and the final zero. With neither a Z
  // nor a TZID it is a floating time, read as the local wall clock, so the event matches a record
  // made with the same day, hour and minute.
  std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d00", day.yy, day.mm, day.dd, h, m);
  std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n";
  ics += "UID:" + uid + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + start + "\r\n";
  // The records made in these tests carry no place or duration. The series tests look for this
  // LOCATION after an edit, to prove that the sync changes the server's own text instead of
  // writing a new event from the diary's fields.
  ics += "DURATION:PT30M\r\nLOCATION:Room 4\r\nSUMMARY:" + std::string(name) + "\r\n";
  if (!rule.empty()) ics += "RRULE:" + std::string(rule) + "\r\n";
  ics += "END:VEVENT\r\nEND:VCALENDAR\r\n";
  return ics;
}

// A failed ASSERT here leaves this helper only; the calling test is marked as failed but runs on.
void add_to_diary(const std::vector<appo>& records) { ASSERT_FALSE(append_appos(records)); }

// Removes the first copy of `record` and puts `instead` there, as the
// diary's screens change one appointment.
void change_in_diary(const appo& record, std::optional<appo> instead) {
  bool done = false;
  const auto drop = [&](const appo& r) {
    // Once one record is dropped the rest are kept, equal ones too, so that a single copy of a
    // doubled appointment goes.
    if (done || !(r == record)) return false;
    // The assignment is also the value returned: it drops this record and closes the predicate for
    // those after it.
    return done = true;
  };
  std::vector<appo> added;
  if (instead) added.push_back(*instead);
  ASSERT_FALSE(rewrite_diary(drop, added, file_stamp(kDiaryPath)));
  // Without this check a record missing from the diary would go unnoticed: nothing would be
  // dropped, `instead` would still be added, and the test would go on from a diary it did not
  // mean.
  ASSERT_TRUE(done) << text_of_record(record);
}

// Gives each test a diary of its own in a scratch folder and a server in memory. The diary and the
// sync state are found by relative paths, so the current folder decides which diary a sync works
// on. Tests that go through several cases open a further scratch folder for each one.
class SyncTest : public testing::Test {
 protected:
  SyncTest() {
    const std::string runtime = folder_.file("runtime");
    std::filesystem::create_directory(runtime);
    // The XDG rules ask for a runtime folder that its owner alone can enter. Setting the mode
    // outright makes it independent of the umask the tests run under.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // Points at the scratch folder, so that a test run does not use the runtime folder of the
    // user's session.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::filesystem::create_directory(folder_.file("data"));
    std::filesystem::current_path(folder_.file("data"));
  }

  SyncSummary sync(bool yes = false) {
    SyncSummary summary;
    const Failure failed = sync_diary(server_, yes, summary);
    // The reason is streamed only when the check fails, which is when `failed` holds one; on
    // success `*failed` is not evaluated.
    EXPECT_FALSE(failed) << *failed;
    return summary;
  }

  // Both sides are held against the expected set and not just against each other, since a sync
  // that lost an appointment on both sides would leave them equal.
  void expect_converged(const Appointments& expected) {
    EXPECT_EQ(as_set(diary_records()), expected);
    EXPECT_EQ(server_set(server_), expected);
  }

  // A diary of two appointments and a server of one event, synced once.
  void start_both() {
    add_to_diary({a_, b_});
    // Name, day and time must agree with p_, which stands for this event once it is in the diary.
    // The href kept in phone_ is what the tests later use to change or erase it.
    phone_ = server_.add("phone-1", phone_event("phone-1", "Phone", 3, 11, 0));
    const SyncSummary first = sync();
    EXPECT_EQ(first.sent, 2);
    EXPECT_EQ(first.received, 1);
    expect_converged({text_of_record(a_), text_of_record(b_), text_of_record(p_)});
  }

  ScratchFolder folder_{"orb-sync"};
  MemoryCollection server_;
  // The dates are worked out when the fixture is built, so a test that moves the clock afterwards
  // cannot use these as offsets from its new today.
  const appo a_ = make("Dentist", 1, 9, 0), b_ = make("Gym", 2, 18, 30),
             p_ = make("Phone", 3, 11, 0);
  std::string phone_;
};

// What one side does between two syncs, and what both hold after the second.
struct Interleaving {
  const char* what;
  std::function<void(MemoryCollection&, const std::string& phone)> between;
  std::vector<appo> expected;
  // The cases fill these by position, so the order here is the order of the five numbers that end
  // each case.
  int sent, received, deleted_on_server, deleted_here, conflicts;
};

// Each case starts from the same synced diary and server, lets one or both sides change, and
// checks after one sync the counts as well as the records. The counts tell apart ways to the same
// result: a moved Dentist is one sent and one deleted on the server, while a moved Phone is one
// sent and none deleted, as its event is edited in place.
TEST_F(SyncTest, EachSideChangesReachTheOther) {
  const appo a = a_, b = b_, p = p_;
  const appo c = make("Lunch", 5, 12, 0), q = make("Meeting", 6, 14, 0);
  const appo p2 = make("Phone moved", 3, 16, 0), a2 = make("Dentist", 1, 10, 0);
  const appo p_later = make("Phone", 4, 11, 30);
  const appo mine = make("Phone mine", 3, 11, 0), theirs = make("Phone theirs", 3, 11, 0);
  const Interleaving cases[] = {
      {"both add",
       [&](MemoryCollection& server, const std::string&) {
         // The new records differ in day and hour, so each side simply gains the other's: one
         // sent, one received, five appointments on both.
         add_to_diary({c});
         server.add("phone-2", phone_event("phone-2", "Meeting", 6, 14, 0));
       },
       {a, b, p, c, q},
       1,
       1,
       0,
       0,
       0},
      {"the server changes an event",
       [&](MemoryCollection& server, const std::string& phone) {
         server.change(phone, phone_event("phone-1", "Phone moved", 3, 16, 0));
       },
       {a, b, p2},
       0,
       1,
       0,
       0,
       0},
      {"the server deletes an event",
       [&](MemoryCollection& server, const std::string& phone) { server.erase(phone); },
       {a, b},
       0,
       0,
       0,
       1,
       0},
      {"ORB changes its appointment (delete and add)",
       [&](MemoryCollection&, const std::string&) { change_in_diary(a, a2); },
       {a2, b, p},
       1,
       0,
       1,
       0,
       0},
      {"ORB changes the server's event (edited in place)",
       [&](MemoryCollection&, const std::string&) { change_in_diary(p, p_later); },
       {a, b, p_later},
       1,
       0,
       0,
       0,
       0},
      {"ORB deletes",
       [&](MemoryCollection&, const std::string&) { change_in_diary(b, {}); },
       {a, p},
       0,
       0,
       1,
       0,
       0},
      {"both change the same event: both versions kept",
       [&](MemoryCollection& server, const std::string& phone) {
         // Neither version is dropped: theirs is received under the old event and mine is sent as
         // a further one. That gives one sent, one received, one conflict, and four appointments
         // on each side.
         change_in_diary(p, mine);
         server.change(phone, phone_event("phone-1", "Phone theirs", 3, 11, 0));
       },
       {a, b, theirs, mine},
       1,
       1,
       0,
       0,
       1},
      {"ORB deletes what the server changed: the change wins",
       [&](MemoryCollection& server, const std::string& phone) {
         // A deletion against a change is not counted as a conflict. The changed event comes back
         // into the diary as one received, and nothing is deleted on the server.
         change_in_diary(p, {});
         server.change(phone, phone_event("phone-1", "Phone moved", 3, 16, 0));
       },
       {a, b, p2},
       0,
       1,
       0,
       0,
       0},
      {"the server deletes what ORB changed: the change wins",
       [&](MemoryCollection& server, const std::string& phone) {
         // The mirror of the case before: the changed record is sent again although its event is
         // gone, and the server's deletion does not reach the diary.
         change_in_diary(p, mine);
         server.erase(phone);
       },
       {a, b, mine},
       1,
       0,
       0,
       0,
       0},
  };
  for (const Interleaving& step : cases) {
    SCOPED_TRACE(step.what);
    // Diary and server must both be new for each case. A diary, state or event left from the case
    // before would already break the counts that start_both checks.
    ScratchFolder folder("orb-sync-case");
    server_ = MemoryCollection();
    start_both();
    step.between(server_, phone_);
    const SyncSummary summary = sync();
    EXPECT_EQ(summary.sent, step.sent);
    EXPECT_EQ(summary.received, step.received);
    EXPECT_EQ(summary.deleted_on_server, step.deleted_on_server);
    EXPECT_EQ(summary.deleted_here, step.deleted_here);
    EXPECT_EQ(summary.conflicts, step.conflicts);
    EXPECT_TRUE(summary.held_back.empty());
    expect_converged(as_set(step.expected));
    // A third sync finds nothing to do.
    const SyncSummary idle = sync();
    EXPECT_EQ(idle.sent + idle.received + idle.deleted_on_server + idle.deleted_here, 0);
  }
}

// The first sync after one that sent learns the token that follows its own
// requests; from then on nothing is written.
TEST_F(SyncTest, AnIdleSyncMakesOneRequest) {
  start_both();
  for (int k = 0; k < 2; ++k) {
    const auto state_before = std::filesystem::last_write_time(kSyncStatePath);
    const int before = server_.requests();
    const SyncSummary idle = sync();
    EXPECT_EQ(server_.requests() - before, 1);
    EXPECT_EQ(summary_text(idle), "0 sent, 0 received, 0 deleted on the server, 0 conflicts");
    // The first round may still write the state to store the new token, so the file's time is
    // compared in the second round only.
    if (k == 1) {
      EXPECT_EQ(std::filesystem::last_write_time(kSyncStatePath), state_before);
    }
  }
}

TEST_F(SyncTest, PackingOldAppointmentsDeletesNothingOnTheServer) {
  // One record lies before the pack's date and one after it, and both are synced first. Afterwards
  // the old one is missing from the diary just as a deleted one would be, yet it must stay on the
  // server and must not be fetched back.
  const appo old = make("Yesterday", -1, 9, 0);
  add_to_diary({old, a_});
  sync();
  ASSERT_EQ(server_.members().size(), 2u);
  ASSERT_FALSE(pack_diary(import_first_day()));
  const SyncSummary summary = sync();
  EXPECT_EQ(summary.deleted_on_server, 0);
  EXPECT_EQ(server_.members().size(), 2u);
  EXPECT_EQ(as_set(diary_records()), as_set({a_}));
}

TEST_F(SyncTest, DeleteAllGoesToTheServerOnlyWithYes) {
  start_both();
  ASSERT_FALSE(delete_diary());
  const SyncSummary held = sync(false);
  EXPECT_EQ(held.deleted_on_server, 0);
  // Three deletions are far below the limit of ten tested further down. They are held back because
  // they would leave nothing of the diary.
  EXPECT_EQ(held.held_back.size(), 3u);
  EXPECT_NE(summary_text(held).find("3 deletions on the server held back"), std::string::npos);
  EXPECT_EQ(server_.members().size(), 3u);
  // Still pending at the next sync; --yes sends them.
  EXPECT_EQ(sync(false).held_back.size(), 3u);
  const SyncSummary sent = sync(true);
  EXPECT_EQ(sent.deleted_on_server, 3);
  expect_converged({});
}

TEST_F(SyncTest, MoreThanTenDeletionsWaitForYes) {
  std::vector<appo> many;
  // Eleven is the smallest number over the limit. The offsets run from 10 to 20 days, so no two
  // lessons fall on one day.
  for (int k = 0; k < 11; ++k) many.push_back(make("Lesson " + std::to_string(k), 10 + k, 8, 0));
  add_to_diary(many);
  // One appointment stays, so that the deletions below do not empty the diary, which would hold
  // them back for another reason.
  add_to_diary({a_});
  sync();
  for (const appo& r : many) change_in_diary(r, {});
  const appo c = make("Lunch", 5, 12, 0);
  add_to_diary({c});
  const SyncSummary held = sync(false);
  EXPECT_EQ(held.held_back.size(), 11u);
  EXPECT_EQ(held.sent, 1);  // the rest is done
  // Eleven lessons whose deletion waits, the Dentist, and the Lunch just sent make 13: holding
  // back deletions does not hold back the additions.
  EXPECT_EQ(server_.members().size(), 13u);
  EXPECT_EQ(sync(true).deleted_on_server, 11);
  expect_converged(as_set({a_, c}));
}

// A daily series of five from tomorrow at 9:00.
class SeriesTest : public SyncTest {
 protected:
  void start_series() {
    series_ =
        server_.add("standup", phone_event("standup", "Standup", 1, 9, 0, "FREQ=DAILY;COUNT=5"));
    // The diary may already hold records, and the sync below may bring in other events too. In
    // FaultTest it goes from 2 records to 8, the phone's event and five occurrences, hence a lower
    // bound and not an exact count.
    const std::size_t before = diary_records().size();
    sync();
    ASSERT_GE(diary_records().size(), before + 5);
  }
  std::string series_;
};

TEST_F(SeriesTest, AnOccurrenceDeletedGoesBackAsAnExdate) {
  start_series();
  change_in_diary(make("Standup", 3, 9, 0), {});
  const SyncSummary summary = sync();
  // One occurrence out of five must not delete the event that carries the other four; the change
  // goes out as one edited event.
  EXPECT_EQ(summary.deleted_on_server, 0);
  EXPECT_EQ(summary.sent, 1);
  const std::string& text = server_.members().at(series_).ics;
  EXPECT_NE(text.find("EXDATE"), std::string::npos) << text;
  EXPECT_NE(text.find("LOCATION:Room 4"), std::string::npos) << text;
  // The count stays 5 although four occurrences remain: COUNT includes the dates that EXDATE takes
  // out. Lowering it to 4 would lose the fifth day as well.
  EXPECT_NE(text.find("RRULE:FREQ=DAILY;COUNT=5"), std::string::npos) << text;
  expect_converged(as_set({make("Standup", 1, 9, 0), make("Standup", 2, 9, 0),
                           make("Standup", 4, 9, 0), make("Standup", 5, 9, 0)}));
}

TEST_F(SeriesTest, AnOccurrenceChangedGoesBackAsAnOverride) {
  start_series();
  change_in_diary(make("Standup", 3, 9, 0), make("Standup", 3, 15, 0));
  const SyncSummary summary = sync();
  EXPECT_EQ(summary.sent, 1);
  const std::string& text = server_.members().at(series_).ics;
  // RECURRENCE-ID names the occurrence by its original start, 9:00 on the third day, while the
  // override itself starts at 15:00. The rule is left as it was.
  EXPECT_NE(text.find("RECURRENCE-ID"), std::string::npos) << text;
  EXPECT_NE(text.find("RRULE:FREQ=DAILY;COUNT=5"), std::string::npos) << text;
  expect_converged(
      as_set({make("Standup", 1, 9, 0), make("Standup", 2, 9, 0), make("Standup", 3, 15, 0),
              make("Standup", 4, 9, 0), make("Standup", 5, 9, 0)}));
  // The override, read back from the server, must match the changed record; otherwise each sync
  // would send the series again.
  EXPECT_EQ(sync().sent, 0);
}

// A series in a time zone, defined in the text or known by its name, takes
// its exclusion and its override in that zone, as its start is written.
TEST_F(SyncTest, AZonedSeriesIsEditedInItsZone) {
  // A zone with one fixed offset and a name from no zone list, so its times can be read only
  // through this definition. Asia/Tokyo goes the other way: the event carries no definition and
  // the name must suffice.
  const std::string kZone =
      "BEGIN:VTIMEZONE\r\nTZID:Ostzeit\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  for (const std::string zone : {"Ostzeit", "Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    ScratchFolder folder("orb-sync-zone");
    server_ = MemoryCollection();
    std::string ics = phone_event("zoned", "Zoned", 1, 9, 0, "FREQ=DAILY;COUNT=4");
    const std::string start = "DTSTART:";
    // This must come before the zone is inserted. The definition has a DTSTART of its own and
    // stands ahead of the event, so the search would then find that one first.
    ics.replace(ics.find(start), start.size(), "DTSTART;TZID=" + zone + ":");
    if (zone == "Ostzeit") ics.insert(ics.find("BEGIN:VEVENT"), kZone);
    const std::string href = server_.add("zoned", ics);
    sync();
    // The hour at which the zone's 9:00 falls in the diary depends on the clock's zone, so the
    // records are read back and not made from offsets.
    std::vector<appo> records = diary_records();
    ASSERT_EQ(records.size(), 4u);
    std::sort(records.begin(), records.end(), [](const appo& a, const appo& b) {
      return day_number({a.dd, a.mm, a.yy}) < day_number({b.dd, b.mm, b.yy});
    });
    change_in_diary(records[1], {});
    appo moved = records[2];
    // The hour wraps within the same date, so 23 becomes 1 and the field stays in range. It
    // differs from the old hour in either case, which is what makes it a change.
    moved.h = static_cast<std::int16_t>((moved.h + 2) % 24);
    change_in_diary(records[2], moved);
    // The exclusion and the override belong to one event and go out together as one sent.
    EXPECT_EQ(sync().sent, 1);
    const std::string& text = server_.members().at(href).ics;
    EXPECT_NE(text.find("EXDATE;TZID=" + zone + ":"), std::string::npos) << text;
    EXPECT_NE(text.find("RECURRENCE-ID;TZID=" + zone + ":"), std::string::npos) << text;
    expect_converged(as_set({records[0], moved, records[3]}));
  }
}

// The clock's zone moved from 12 hours behind UTC to 12 hours ahead: the
// local date moves one day on.
class NextDay {
 public:
  // In a POSIX TZ string the sign is reversed: UTC+12 is 12 hours behind UTC, UTC-12 is 12 hours
  // ahead. Going from one to the other adds exactly 24 hours, so the date moves by one at whatever
  // time of day the test runs.
  NextDay() { set("UTC+12"); }
  void come() { set("UTC-12"); }
  // Puts back the zone from before, or removes the variable if there was none, so that later tests
  // in the same process see the usual clock.
  ~NextDay() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  static void set(const char* zone) {
    setenv("TZ", zone, 1);
    // The C library's zone data is brought up to date from the changed variable here.
    tzset();
  }
  // Members are initialised before the constructor's body runs, so this holds the value from
  // before the first set(). It is a copy because the pointer from getenv may not outlive a later
  // setenv.
  std::optional<std::string> old_ =
      getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
};

// On a new day a repeating event is read again: the occurrence that came
// into the year from today is added, none twice, and the past one stays.
TEST_F(SyncTest, ANewDayBringsTheNextOccurrenceOfASeries) {
  // The clock has to be set before the event is made, since the event's day is counted from today
  // in this zone.
  NextDay clock;
  server_.add("daily", phone_event("daily", "Daily", 0, 9, 0, "FREQ=DAILY"));
  sync();
  const std::vector<appo> first = diary_records();
  const int before = server_.requests();
  // On the same day the unchanged series is not read again: one request, nothing received.
  EXPECT_EQ(sync().received, 0);
  EXPECT_EQ(server_.requests() - before, 1);
  clock.come();
  const SyncSummary next = sync();
  EXPECT_EQ(next.received, 1);
  const std::vector<appo> now = diary_records();
  EXPECT_EQ(now.size(), first.size() + 1);
  const Appointments once = as_set(now);
  // A set drops repeats, so its size equals the number of records only if no occurrence was added
  // twice.
  EXPECT_EQ(std::set<std::string>(once.begin(), once.end()).size(), now.size()) << "no twice";
  // Offset -1 is counted from the new today, so this is the series' first day.
  EXPECT_EQ(once.count(text_of_record(make("Daily", -1, 9, 0))), 1u) << "the past one stays";
  // The length is taken from the import's own limits and not written as a number, because a year
  // does not always have the same number of days.
  const long year =
      day_number(import_last_day(import_first_day())) - day_number(import_first_day());
  EXPECT_EQ(once.count(text_of_record(make("Daily", static_cast<int>(year), 9, 0))), 1u)
      << "the last day of the year from today";
  EXPECT_EQ(sync().received, 0);
}

TEST_F(SyncTest, AnEventThatCannotBeReadIsSkippedAndCounted) {
  // Month 13, day 32 and hour 99 make the start impossible to read. The sync must still bring in
  // the good event beside it and go through without a failure.
  server_.add("broken",
              "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:broken\r\nDTSTART:20261332T"
              "990000\r\nSUMMARY:Broken\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  server_.add("phone-1", phone_event("phone-1", "Phone", 3, 11, 0));
  add_to_diary({a_});
  const SyncSummary summary = sync();
  EXPECT_EQ(summary.skipped, 1);
  EXPECT_NE(summary_text(summary).find("1 skipped"), std::string::npos);
  // Only the diary is compared: server_set would fail on the broken event.
  EXPECT_EQ(as_set(diary_records()), as_set({a_, p_}));
}

// What the export leaves out, the sync does not send, and says so.
TEST_F(SyncTest, AnAppointmentOfNoRealDateIsNotSent) {
  appo two_digit_year = a_;
  // The year is stored as 26 itself, not as 2026.
  two_digit_year.yy = 26;
  add_to_diary({two_digit_year, b_});
  const SyncSummary summary = sync();
  EXPECT_EQ(summary.sent, 1);
  EXPECT_NE(summary_text(summary).find("1 appointment not sent: no real date"), std::string::npos)
      << summary_text(summary);
  EXPECT_EQ(server_set(server_), as_set({b_}));
}

TEST_F(SyncTest, WithoutSettingsTheCommandSaysHowToSetUp) {
  // This folder is never created, so the command finds no settings, and those of the user running
  // the tests are not read.
  setenv("XDG_CONFIG_HOME", folder_.file("config").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sync_command(false), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "no sync is set up: run orb --sync-setup URL USER"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(kSyncStatePath));
}

TEST_F(SyncTest, ASecondSyncWhileOneRunsDoesNothing) {
  add_to_diary({a_});
  MemoryCollection other;
  SyncSummary nested;
  // Starts the second sync from inside the first one's first request, while the first is certainly
  // running. The check on the count keeps it from starting again at later requests.
  server_.on_request = [&] {
    if (server_.requests() == 1) {
      EXPECT_FALSE(sync_diary(other, false, nested));
    }
  };
  sync();
  EXPECT_TRUE(nested.busy);
  EXPECT_EQ(summary_text(nested), "a sync of this diary is already running");
  // The second sync gave way before it reached its own collection, and it reported this as busy
  // and not as a failure.
  EXPECT_EQ(other.requests(), 0);
}

TEST_F(SyncTest, ADamagedStateIsAFailureThatChangesNothing) {
  start_both();
  // The stream is a temporary, so the line is written and the file closed at the end of this
  // statement, before the sync reads it.
  std::ofstream(kSyncStatePath, std::ios::app) << "item\tgarbage\n";
  const int before = server_.requests();
  SyncSummary summary;
  const Failure failed = sync_diary(server_, false, summary);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find("ORB.SYN: damaged"), std::string::npos) << *failed;
  // The state is judged before the first request, so damage found there cannot have changed the
  // server.
  EXPECT_EQ(server_.requests(), before);
}

TEST_F(SyncTest, AStateOfAnotherCollectionStartsAfreshWithoutDuplicates) {
  start_both();
  MemoryCollection other;
  other.address = "memory:/calendars/other/";
  SyncSummary summary;
  ASSERT_FALSE(sync_diary(other, false, summary));
  ASSERT_EQ(summary.notes.size(), 1u);
  // All three are sent, the Phone included: it came from the first server, but the new collection
  // knows nothing of it.
  EXPECT_EQ(summary.sent, 3);
  EXPECT_EQ(as_set(diary_records()), server_set(other));
  EXPECT_EQ(diary_records().size(), 3u);
}

// A sync with work on both sides stopped at each of its requests in turn,
// by a cut connection or a kill, and at each of its file calls, by a failing
// disk or a kill; a clean sync after it converges on what an uncut sync
// gives.
class FaultTest : public SeriesTest {
 protected:
  // Builds the same starting point each time: start_series syncs the first records and events, and
  // the changes after it stay unsynced until the sync under test.
  void prepare() {
    server_ = MemoryCollection();
    add_to_diary({a_, b_});
    phone_ = server_.add("phone-1", phone_event("phone-1", "Phone", 3, 11, 0));
    start_series();
    // Both sides add, ORB deletes and changes, the server changes and
    // deletes, ORB deletes one occurrence and changes another.
    add_to_diary({make("Lunch", 5, 12, 0)});
    change_in_diary(b_, {});
    change_in_diary(a_, make("Dentist", 1, 10, 0));
    change_in_diary(make("Standup", 2, 9, 0), {});
    change_in_diary(make("Standup", 4, 9, 0), make("Standup", 4, 9, 45));
    server_.change(phone_, phone_event("phone-1", "Phone moved", 3, 16, 0));
    server_.add("phone-2", phone_event("phone-2", "Meeting", 6, 14, 0));
  }

  // What an uncut sync leaves, and the requests it makes.
  void reference() {
    ScratchFolder folder("orb-sync-reference");
    prepare();
    // Counted after prepare, whose own sync has made requests too, so requests_ covers the tested
    // sync alone.
    const int before = server_.requests();
    sync();
    requests_ = server_.requests() - before;
    // Eight appointments: Lunch, the Dentist at 10:00, Standup on days 1, 3 and 5 at 9:00 and on
    // day 4 at 9:45, Phone moved, and Meeting.
    expected_ = as_set(diary_records());
    EXPECT_EQ(server_set(server_), expected_);
  }

  void converges() {
    sync();
    expect_converged(expected_);
    EXPECT_EQ(sync().sent, 0);
  }

  Appointments expected_;
  int requests_ = 0;
};

TEST_F(FaultTest, ASyncCutOffAtAnyRequestConvergesAfterwards) {
  reference();
  // Guards against an empty test: with hardly any requests the loops below would pass without
  // trying much.
  ASSERT_GT(requests_, 5);
  enum class Fault { cut, killed_before, killed_after };
  for (const Fault fault : {Fault::cut, Fault::killed_before, Fault::killed_after}) {
    for (int k = 1; k <= requests_; ++k) {
      SCOPED_TRACE(testing::Message()
                   << "fault " << static_cast<int>(fault) << " at request " << k);
      ScratchFolder folder("orb-sync-fault");
      prepare();
      // The server counts from its creation, so the tested sync's k-th request is offset by those
      // prepare made: after 12 of them, k = 1 is request 13.
      const int at = server_.requests() + k;
      SyncSummary summary;
      if (fault == Fault::cut) {
        server_.fail_at = at;
        // A cut comes back as a failure that the caller can report, while a kill leaves sync_diary
        // by an exception, with no chance to tidy up.
        EXPECT_TRUE(sync_diary(server_, false, summary));
      } else {
        (fault == Fault::killed_before ? server_.kill_at : server_.kill_after) = at;
        EXPECT_THROW((void)sync_diary(server_, false, summary), Killed);
      }
      // The faults are cleared so that the syncs in converges run without hindrance.
      server_.kill_at = server_.kill_after = server_.fail_at = 0;
      converges();
    }
  }
}

TEST_F(FaultTest, ASyncStoppedAtAnyFileCallConvergesAfterwards) {
  reference();
  for (const bool kill : {false, true}) {
    // The number of file calls is not known beforehand, so n grows until a sync ends without
    // meeting its fault. That last, undisturbed round is checked like the others before the loop
    // ends.
    for (std::uint64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << (kill ? "killed" : "disk full") << " at file call " << n);
      ScratchFolder folder("orb-sync-fault");
      prepare();
      // Armed only after prepare, so that n counts the file calls of the tested sync and not those
      // that set it up.
      fileio::arm(kill ? fileio::FaultPlan::stop_at_call(n)
                       : fileio::FaultPlan::fail_at_call(n, ENOSPC));
      SyncSummary summary;
      try {
        (void)sync_diary(server_, false, summary);
      } catch (const SimulatedCrash&) {
        // The sync ends here, as if killed.
      }
      // Disarming comes before converges, or a fault not yet met could strike the clean sync.
      const bool reached = fileio::disarm().reached;
      converges();
      if (!reached) break;
    }
  }
}

// Another copy of ORB stored the same appointment, under the same UID,
// between this sync's listing and its PUT: the PUT finds it there (412)
// and takes it as the appointment's event, sending nothing twice.
TEST_F(SyncTest, AnEventAlreadyThereIsAdopted) {
  add_to_diary({a_});
  const std::string uid = export_uid(a_, 0);
  server_.on_request = [&] {
    // The second request is the PUT, after the listing has shown an empty collection, so the event
    // appears just too late for this sync to have seen it.
    if (server_.requests() == 2) server_.add(uid, event_calendar(a_, uid));
  };
  const SyncSummary first = sync();
  server_.on_request = nullptr;
  EXPECT_EQ(first.sent, 0);
  EXPECT_EQ(server_.members().size(), 1u);
  const int before = server_.requests();
  const SyncSummary second = sync();
  EXPECT_EQ(second.sent + second.received, 0);
  // A single request shows that the state already holds the adopted event: it is neither fetched
  // nor sent again.
  EXPECT_EQ(server_.requests() - before, 1);
  expect_converged(as_set({a_}));
}

TEST_F(SyncTest, ACollectionWithoutTokensSyncsByItsListing) {
  // Set before the first sync, so no token is ever stored. A deletion then shows only as an event
  // missing from the listing, which must still take the Phone out of the diary.
  server_.offers_tokens = false;
  start_both();
  server_.erase(phone_);
  add_to_diary({make("Lunch", 5, 12, 0)});
  const SyncSummary summary = sync();
  EXPECT_EQ(summary.sent, 1);
  EXPECT_EQ(summary.deleted_here, 1);
  expect_converged(as_set({a_, b_, make("Lunch", 5, 12, 0)}));
}

}  // namespace
}  // namespace orb::sync_test
