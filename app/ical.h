// The diary in and out of iCalendar files (RFC 5545), for the calendars
// other programs keep.
#pragma once

#include <optional>
#include <string>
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

// Largest calendar file read. An import holds one component at a time, so
// memory does not grow with the file; the time it takes does.
inline constexpr std::size_t kMaxCalendarBytes = std::size_t{512} << 20;

}  // namespace orb
