// The diary in and out of iCalendar files (RFC 5545), for the calendars
// other programs keep.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/appointments.h"

namespace orb {

// Writes every appointment of the diary as an event to `file`, or to
// standard output without one. Returns the exit status: 0, or 1 when the
// diary cannot be read or the file cannot be written (the reason on
// standard error).
int export_ics_command(const std::optional<std::string>& file);

struct ImportOptions {
  std::string file;
  // The days whose occurrences are taken, both included; today and the year
  // from today when not given.
  std::optional<diary_date> from, until;
  bool all_day = false;  // all-day events at 00:00 instead of skipping them
};

// Adds the events of `options.file` to the diary, all of them or none.
// Returns 0, 2 when the file is no iCalendar file or is damaged (the diary
// untouched), or 1 when the diary cannot be read or written.
int import_ics_command(const ImportOptions& options);

// The records an import of `options.file` would offer the diary, before the
// diary is read (so without the "already there" check), into `records`;
// the reason the file is refused, or nothing. The fuzz target's way in.
std::optional<std::string> read_calendar(const ImportOptions& options, std::vector<appo>& records);

// ------------------------------------------- shared with the sync (app/sync) ---

// When the record's minute begins here, by this machine's zone; nothing for
// a record of no real date.
std::optional<std::time_t> local_start(const appo& record);

// The days an import takes when not told: today by this machine's clock,
// and the days to the same day a year on.
diary_date import_first_day();
diary_date import_last_day(diary_date first);

// What a record says, its name, date and time (never the bytes after the
// name): equal for records that a user cannot tell apart.
std::uint64_t record_hash(const appo& record);

// The UID the export gives the `copy`-th record (from 0, in file order) of
// the diary that says what `record` says.
std::string export_uid(const appo& record, unsigned copy);

// The calendar an export of `record` alone writes, its event's UID `uid`.
std::string event_calendar(const appo& record, const std::string& uid);

// What one calendar text (a server's member: an event, its changed
// occurrences and their time zones) gives the diary, read as an import of
// it would read it.
struct CalendarRecords {
  std::vector<appo> records;
  // The occurrence of its event that each record stands for, as the value
  // of an EXDATE or a RECURRENCE-ID: ":20261230T080000Z" (an instant),
  // ":20261230T090000" (a floating time) or ";VALUE=DATE:20261230".
  std::vector<std::string> occurrences;
  std::string uid;                   // of its first event
  bool repeats = false;              // it has a repeat rule or listed dates
  long unreadable = 0;               // events in it passed over as unreadable
  std::vector<std::string> reasons;  // why, for the first of them
};

// The records of `text` in the days of `options` (its file unused); the
// reason the whole text is refused, or nothing.
std::optional<std::string> read_calendar_text(std::string_view text, const ImportOptions& options,
                                              CalendarRecords& out);

// A server's event edited by a sync, everything else in its text (other
// properties, time zones, other changed occurrences) as the server wrote it;
// nothing when the text cannot be read or holds no event of `uid`.
//
// An occurrence (one of CalendarRecords::occurrences) of a series: gone
// (excluded by an EXDATE) without a record, else changed to the record's
// name and start (a RECURRENCE-ID override).
struct OccurrenceEdit {
  std::string occurrence;
  std::optional<appo> record;
};
std::optional<std::string> edited_series(const std::string& text, const std::string& uid,
                                         const std::vector<OccurrenceEdit>& edits);
// A single event given the name and start of `record`, its length kept.
std::optional<std::string> edited_event(const std::string& text, const std::string& uid,
                                        const appo& record);

// Largest calendar file read. An import holds one component at a time, so
// memory does not grow with the file; the time it takes does.
inline constexpr std::size_t kMaxCalendarBytes = std::size_t{512} << 20;

}  // namespace orb
