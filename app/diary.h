// The diary: appointments kept as 50-byte records in "ORB.DAT", today's
// count and the next alarm, packing and deleting, and the appointment
// manager's screens.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/recordfile.h"
#include "toolkit/winclass.h"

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

// The next alarm of the day, or kNoAlarmTime.
extern hm alarm_time;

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

// The day `alarm_time` was chosen for.
extern diary_date alarm_day;

// 0 when day `day` of `month` of `year` exists, -1 otherwise.
int validate_date(int day, int month, int year);
// The record's date exists in the Gregorian calendar, with a year of four
// digits (so that a year typed with two, "26", is not taken for the first
// century), and its time is one of the day: it can be an event of a
// calendar file, and it can ring.
bool real_appointment(const appo& record);
diary_date tomorrow(diary_date day);
diary_date today();
// `date` is `day` or later: what packing keeps.
bool not_before(diary_date date, diary_date day);

// The date and the time of a stored record, read without its name.
diary_date date_of(RecordBytes bytes);
hm time_of(RecordBytes bytes);

// ------------------------------------------------------- typed input ---

// Reads numbers separated by single minus signs, as "%d-%d-%d" does, into
// every element of `out`; false unless all were given and fit 16 bits. Where
// `digits` has room, it receives how many digits each number was typed with.
bool scan_dashed(std::string_view text, std::span<std::int16_t> out, std::span<int> digits = {});
// A date typed as dd-mm-yy, dd/mm/yyyy, dd.mm.yyyy or yyyy-mm-dd (a year of
// four digits first, with any of the three separators), when it exists. A year typed with one or
// two digits falls in this century (26 is 2026); longer years stand as typed.
std::optional<diary_date> typed_date(std::string_view text);
// An hour and a minute typed as hh-mm, hh:mm or h.mm, neither negative;
// nothing for another text.
std::optional<hm> typed_time(std::string_view text);
// The hour on the 24-hour clock for an hour typed as 0..12 with A.M. or P.M.
int meridiem_hour(int hour, bool pm);
// Hours of 24 or more and minutes of 60 or more wrap round.
hm reduce_time(int hour, int minute);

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

// Counts today's appointments and sets `alarm_time` to the earliest of them
// after the current minute, or at `from` or later, and `alarm_day` to today.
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

// ---------------------------------------------------------- the screens ---

inline constexpr std::size_t kListLine = 80;  // 79 characters and a zero
using ListLine = std::array<char, kListLine>;

// One row of the listing, cut to the window's line.
ListLine list_row(int serial, const appo& record);

inline constexpr std::size_t kPageRows = 9;

// One page of the listing: its records and the serial number of the first.
struct list_page {
  std::array<appo, kPageRows> rows{};
  std::size_t count = 0;
  int first_serial = 1;
};

// The listing's pages in order, each handed to `on_page` once; a listing
// with nothing to show is one empty page. `c` 1 lists every record, 2 only
// today's. A diary that cannot be read gives the reason, and no empty page.
Failure list_pages(int c, const std::function<void(const list_page&)>& on_page);

// The listing as `show` runs it, in `window`: `show_page` runs once per page
// with the page's text in the window's lines.
Failure list_appointments(int c, win_buttons& window, const std::function<void()>& show_page);

class appointment {
 public:
  void menu();
  void addapp();
  void show(int c);
  void pack();
  void del();
};

// The appointment manager, from the main screen's DIARY button.
void diary();

}  // namespace orb
