// The appointments, with no screens: the record and its codec, the date
// rules, the diary file "ORB.DAT" over the record-file layer, and the alarm
// of the day (choosing it, arming it again, what has rung). The diary's
// screens, the desktop clock, the commands and the web page all use it; it
// uses no window, so the commands that open none link no toolkit.
// docs/ARCHITECTURE.md, "The alarm", follows the alarm through it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/memory.h"
#include "platform/recordfile.h"
#include "platform/text_field.h"  // the record's name is a fixed text field

namespace orb {

// An hour and a minute of the day.
struct hm {
  std::int16_t hrs, min;
  bool operator==(const hm&) const = default;
};

// The time that no clock reaches: no alarm.
inline constexpr hm kNoAlarmTime{30, 90};

// `a` comes before `b` on the clock (either may lie past 23:59).
constexpr bool earlier(hm a, hm b) { return a.hrs < b.hrs || (a.hrs == b.hrs && a.min < b.min); }

inline constexpr const char* kDiaryPath = "ORB.DAT";

inline constexpr std::size_t kAppoBytes = 50;
inline constexpr std::size_t kAppoNameField = 40;  // 39 characters and a zero

// One appointment as stored: name, date (year as obtained) and 24-hour time.
struct appo {
  std::array<char, kAppoNameField> name{};
  std::int16_t dd = 0, mm = 0, yy = 0, h = 0, m = 0;
  bool operator==(const appo&) const = default;
};

using AppoBytes = std::array<std::uint8_t, kAppoBytes>;
using RecordBytes = std::span<const std::uint8_t, kAppoBytes>;

// The record's bytes: fields in order, little-endian, no padding.
AppoBytes encode_appo(const appo& record);
appo decode_appo(RecordBytes bytes);
// The same into `record`, for loops over many records.
void decode_appo(RecordBytes bytes, appo& record);

// ------------------------------------------------------------- dates ---

struct diary_date {
  std::int16_t dd, mm, yy;
  bool operator==(const diary_date&) const = default;
};

// Which years have a 29 February. The diary and the calendar count every
// fourth year, century years included, as the DOS program did; the
// iCalendar files and the commands count the Gregorian calendar's years.
enum class leap_years : std::uint8_t { every_fourth, gregorian };

// 28..31; `month` 1..12 (others are taken as the nearest valid month).
int month_length(int year, int month, leap_years rule = leap_years::every_fourth);
// 0 when day `day` of `month` of `year` (1 or later) exists under `rule`,
// -1 otherwise.
int validate_date(int day, int month, int year, leap_years rule = leap_years::every_fourth);
// 0:00 to 23:59.
bool real_time(int hour, int minute);
// The record's date exists in the Gregorian calendar, with a year of four
// digits (so that a year typed with two, "26", is not taken for the first
// century), and its time is one of the day: it can be an event of a
// calendar file, and it can ring.
bool real_appointment(const appo& record);
diary_date tomorrow(diary_date day);
diary_date today();
// `date` is `day` or later: what packing keeps.
bool not_before(diary_date date, diary_date day);

// Days since 1 January 1970 of a date of the Gregorian calendar, and back.
long days_from_civil(int year, int month, int day);
diary_date civil_from_days(long days);
inline long day_number(diary_date day) { return days_from_civil(day.yy, day.mm, day.dd); }

// The date and the time of a stored record, read without its name (inline:
// the listing and the alarm read them from every record).
inline diary_date date_of(RecordBytes bytes) {
  const std::uint8_t* fields = bytes.data() + kAppoNameField;
  return {get_int16(fields + 0), get_int16(fields + 2), get_int16(fields + 4)};
}
inline hm time_of(RecordBytes bytes) {
  const std::uint8_t* fields = bytes.data() + kAppoNameField;
  return {get_int16(fields + 6), get_int16(fields + 8)};
}

// ------------------------------------------------------------- the file ---

// Hands the whole records of `path` to `sink` in file order, a block at a
// time, and their totals to `totals`. A missing file reads as empty.
Failure for_each_block(const std::string& path, const BlockSink& sink,
                       ScanTotals* totals = nullptr);

// Each record of `block` in turn.
template <class RecordFn>
void for_each_in(RecordBlock block, RecordFn&& on_record) {
  for (std::size_t at = 0; at + kAppoBytes <= block.size(); at += kAppoBytes) {
    on_record(RecordBytes(block.data() + at, kAppoBytes));
  }
}

// The same, one record at a time.
template <class RecordFn>
Failure for_each_record(const std::string& path, RecordFn&& on_record,
                        ScanTotals* totals = nullptr) {
  return for_each_block(
      path, [&on_record](RecordBlock block) { for_each_in(block, on_record); }, totals);
}

// The same, a big diary read ahead on a second thread while `on_record`
// works: for work that makes no file call of its own.
template <class RecordFn>
Failure for_each_record_ahead(const std::string& path, RecordFn&& on_record) {
  return read_records_ahead(path, kAppoBytes,
                            [&on_record](RecordBlock block) { for_each_in(block, on_record); });
}

// Appends `records` to "ORB.DAT" (created if missing) after the last whole
// record, cutting off a torn tail first: all of them in one write and one
// sync, or, on a failure it reports, none, with the reason.
Failure append_appos(std::span<const appo> records);
Failure append_appo(const appo& record);

// Keeps the records of "ORB.DAT" dated `day` or later; the old file stays
// whole until the new one replaces it.
Failure pack_diary(diary_date day);

// Removes "ORB.DAT"; a missing diary is no failure.
Failure delete_diary();

// The appointments a listing shows, in the order it shows them: by date and
// time, those of one minute in the order of the file (the file keeps its
// own order). It holds what the rows show and no more, a name's characters
// and 9 bytes a record: each name packed (its length, then its characters),
// and for each row one number that holds its date and time above the place
// of its name, so that sorting the numbers sorts the rows.
struct listed_appointments {
  static constexpr int kNameBits = 28;         // a name's place; the bits above are its date code
  using Fields = std::array<std::int16_t, 5>;  // year, month, day, hour, minute
  BigArray<std::uint8_t> names;                // in the order of the file
  std::size_t names_size = 0, names_room = 0;
  // In the order shown: date code << kNameBits | name's place.
  std::vector<std::uint64_t, BigAllocator<std::uint64_t>> keys;
  // Where some record's fields are too wide for a date code to hold them
  // (a month of 40, a negative hour), each code is an index here instead.
  std::vector<Fields> dates;
  std::vector<std::uint32_t> every_64th;  // the places of the names of records 0, 64, 128...
  std::vector<std::uint64_t> places;  // where each stands in the file; empty when all are listed
  FileStamp stamp;                    // the diary as it was read
  std::size_t size() const { return keys.size(); }
  // The k-th record shown, its name and its date and time.
  appo shown(std::size_t k) const;
  // The fields that a date code stands for (see `keys`).
  static Fields fields_of_code(std::uint64_t code) {
    return {static_cast<std::int16_t>((code >> 20) ^ 0x8000),
            static_cast<std::int16_t>(code >> 16 & 15), static_cast<std::int16_t>(code >> 11 & 31),
            static_cast<std::int16_t>(code >> 6 & 31), static_cast<std::int16_t>(code & 63)};
  }
  // Where it stands, a name's characters are followed by at least
  // kAppoNameField bytes that may be read (and copied with it).
  std::string_view name(std::size_t k) const {
    const std::uint8_t* at = names.get() + name_at(k);
    return {reinterpret_cast<const char*>(at + 1), at[0]};
  }
  Fields fields(std::size_t k) const {
    const std::uint64_t code = keys[k] >> kNameBits;
    return dates.empty() ? fields_of_code(code) : dates[code];
  }
  // Asks for the k-th record's name ahead of its use (it may cross into
  // the next cache line).
  void prefetch(std::size_t k) const {
    const std::uint8_t* at = names.get() + name_at(k);
    __builtin_prefetch(at);
    __builtin_prefetch(at + kAppoNameField);  // the last byte copied with it
  }
  // Where the k-th record shown stands in the file, the first record 0.
  std::uint64_t place(std::size_t k) const;

 private:
  std::size_t name_at(std::size_t k) const {
    return static_cast<std::size_t>(keys[k] & ((std::uint64_t{1} << kNameBits) - 1));
  }
};

// Every record of "ORB.DAT", or with `only` those dated that day, in the
// order shown. A diary that cannot be read gives the reason.
Failure list_by_date(std::optional<diary_date> only, listed_appointments& out);

// Changes one appointment of "ORB.DAT" in one locked rewrite: the record at
// `place` (the first 0), which holds `old` as a listing shows it (its name
// up to the first zero, its date and time), is taken out, or with no `old`
// nothing is, and the decoded record `put` (none, or one record's bytes)
// stands there instead. Only while the diary is as `read` stamped it; else
// nothing changes and the reason says that another program changed it.
// `removed` receives the record taken out, as it was stored.
Failure change_diary(std::uint64_t place, const std::optional<appo>& old,
                     std::span<const std::uint8_t> put, const FileStamp& read, Bytes& removed);

// Replaces "ORB.DAT" in one locked write by its records less those `drop`
// takes (each is offered in file order), with `add` after them; only while
// the diary is as `read` stamped it (the empty stamp: no diary), else
// nothing changes and the reason says that another program changed it.
Failure rewrite_diary(const std::function<bool(const appo&)>& drop, std::span<const appo> add,
                      const FileStamp& read);

// ------------------------------------------------------------ the alarm ---

// The alarm of the day, in one place: what is armed, for which day, from
// which reading of the diary, and what the main screen shows of it.
struct alarm_state {
  hm time = kNoAlarmTime;   // the next alarm of the day: `alarm_time`
  diary_date day{0, 0, 0};  // the day `time` was chosen for
  FileStamp stamp;          // the diary as the choice read it
  hm from{0, 0};            // the first minute the choice took: what lies before has rung
  Failure unread;           // why the choice could not read the diary; empty when it could
  // The alarm as the main screen last wrote it; none once its Time window
  // was drawn afresh.
  std::optional<hm> shown;
};

extern alarm_state the_alarm;

// The next alarm of the day, or kNoAlarmTime, by the name the program uses.
inline hm& alarm_time = the_alarm.time;

// Counts today's appointments and sets `alarm_time` to the earliest of them
// after the current minute, or at `from` or later, and the alarm's day to
// today. A diary that cannot be read counts none and arms no alarm; the
// reason stays in `the_alarm.unread` for the screen that asked.
int getapps();
int getapps(hm from);

// Chooses the next alarm again after the diary or the day changed, from
// minute `from` (the next one after the current minute by default) but never
// from before the last choice: an alarm of today whose minute passed before
// it could ring stays in the choice, one that rang does not come back. A new
// day arms from midnight.
int rearm_alarm(hm from);
int rearm_alarm();

// The diary changed since `getapps` last read it: another program (a second
// ORB, an import) wrote to it, so the next alarm may be another one.
bool diary_changed_since_armed();

// The alarm's minute has come at `now`, or passed while the main screen's
// clock did not run (another screen open, the clock set forward, midnight
// passed). On a new day, or when another program changed the diary, the
// alarm is chosen again from this minute first, so that an appointment it
// added for today still rings.
bool alarm_due(const dos_time& now);

// The alarm has rung: the next is the next one of its day after its minute,
// so that alarms whose minutes passed meanwhile (another screen was open)
// ring late, one after another, and none is skipped; after the last of its
// day, the next is chosen as after any change (a siren that rang into a new
// day, or a late one of yesterday, arms the new day from its midnight).
void alarm_rang();

// Hands each appointment of `day` at `minute` to `on_appointment`, in file
// order: what an alarm of that minute rings for. The diary is read as the
// alarm reads it; the reason when it cannot be, even in part.
Failure for_each_appointment_at(diary_date day, hm minute,
                                const std::function<void(const appo&)>& on_appointment);

// Told whenever the window starts or stops ringing the alarms (the main
// screen waits with its clock, or another screen is open or the clock is
// off): the program's entry passes it on to the reminders, which stay
// silent for a minute this window rings. Nothing by default.
extern void (*on_window_rings)(bool rings);

// The window rings the alarms from now on, or no longer.
void window_rings(bool rings);

// ------------------------------------------------- the sync in the window ---

// The window's background sync, which the program's entry sets up where it
// can run one (the screens link no sync code, and the web page has none):
// told after the window saved an add, a change or a delete to the diary,
// and asked, as the user opens a screen, why a sync failed since it was
// last asked. Nothing by default: nothing starts and nothing fails.
extern void (*on_diary_saved)();
extern Failure (*on_sync_failure)();

// The window saved a change to the diary.
void diary_saved();
// Why a background sync failed since the last call; nothing when none did.
Failure sync_failure();

}  // namespace orb
