#include "app/ical.h"

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/codepage.h"
#include "app/command_tools.h"
#include "app/sync.h"
#include "platform/folders.h"
#include "platform/plainfile.h"
#include "platform/process.h"
#include "platform/recordfile.h"
#include "platform/text_field.h"

namespace orb {

namespace {

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// ------------------------------------------------------------ calendar days ---

// A day of the Gregorian calendar in a year that iCalendar can write.
bool calendar_day(int day, int month, int year) {
  return year <= 9999 && validate_date(day, month, year, leap_years::gregorian) == 0;
}

// ------------------------------------------------------------------- times ---

constexpr long long kDaySeconds = 86400;
// The widest offset from UTC that a zone may give (RFC 5545 allows ±23:59,
// but no place on Earth has been more than 14 hours away).
constexpr int kMostOffset = 18 * 3600;

long long floor_div(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// A wall-clock time as seconds since 1970, read as if it were UTC.
long long wall_seconds(const icaltimetype& t) {
  return days_from_civil(t.year, t.month, t.day) * kDaySeconds + t.hour * 3600LL + t.minute * 60LL +
         t.second;
}

icaltimetype time_at(long long seconds) {
  const long long days = floor_div(seconds, kDaySeconds);
  const long long rest = seconds - days * kDaySeconds;
  const diary_date day = civil_from_days(static_cast<long>(days));
  icaltimetype t = icaltime_null_time();
  t.year = day.yy;
  t.month = day.mm;
  t.day = day.dd;
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// The offset from UTC that `zone` gives at the instant `utc`.
int offset_at(const icaltimezone* zone, long long utc) {
  icaltimetype t = time_at(utc);
  t.zone = icaltimezone_get_utc_timezone();
  // libical's times hold their zones as constant; its look-ups take them so
  // only to fill their own cache.
  return icaltimezone_get_utc_offset_of_utc_time(const_cast<icaltimezone*>(zone), &t, nullptr);
}

// The instant of the wall-clock time `wall` of `zone` as RFC 5545 §3.3.5
// reads it: a time the clocks skip (in a gap) takes the offset from before
// the gap, which moves it forward by the gap's length; a time they show twice
// (in an overlap) is the first of the two. (libical's own conversion gives
// other instants at both edges.)
long long instant_in(const icaltimezone* zone, long long wall) {
  const int before = offset_at(zone, wall - kDaySeconds);
  const int after = offset_at(zone, wall + kDaySeconds);
  if (before == after) return wall - before;
  const long long by_before = wall - before, by_after = wall - after;
  const bool before_holds = offset_at(zone, by_before) == before;
  const bool after_holds = offset_at(zone, by_after) == after;
  if (before_holds && after_holds) return std::min(by_before, by_after);
  return after_holds ? by_after : by_before;
}

// The name an event gives a zone: its TZID, or for a zone of libical's
// own database (which it names with a prefix of its own) its location.
std::string zone_name(const icaltimezone* zone) {
  auto* z = const_cast<icaltimezone*>(zone);  // libical's look-ups take it so
  const char* location = icaltimezone_get_location(z);
  if (location && icaltimezone_get_builtin_timezone(location) == z) return location;
  const char* tzid = icaltimezone_get_tzid(z);
  return tzid ? tzid : "";
}

// One occurrence: seconds since 1970, an instant when `zoned`, else the
// wall-clock time as written (floating times and whole days).
struct Occurrence {
  long long at = 0;
  bool zoned = false;
  bool date = false;
  // In a zone other than UTC: the zone's name and the wall-clock time there,
  // as the event writes it.
  const std::string* zone_id = nullptr;
  long long wall = 0;
};

// The wall-clock minute here of an occurrence.
appo local_record(const Occurrence& when, std::string_view name) {
  appo record;
  std::memcpy(record.name.data(), name.data(), std::min(name.size(), record.name.size() - 1));
  icaltimetype t = time_at(when.at);
  if (when.zoned) {
    const auto at = static_cast<std::time_t>(when.at);
    std::tm local{};
    localtime_r(&at, &local);
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
  }
  record.dd = static_cast<std::int16_t>(t.day);
  record.mm = static_cast<std::int16_t>(t.month);
  record.yy = static_cast<std::int16_t>(t.year);
  record.h = static_cast<std::int16_t>(when.date ? 0 : t.hour);
  record.m = static_cast<std::int16_t>(when.date ? 0 : t.minute);
  return record;
}

// An occurrence as the value of an EXDATE or a RECURRENCE-ID.
// A time of a zone is written in its zone, as the event's start is, so that
// other programs match it to the occurrence as RFC 5545 asks.
std::string occurrence_value(const Occurrence& when) {
  if (when.zone_id && !when.date) {
    const icaltimetype t = time_at(when.wall);
    std::string zone(*when.zone_id);
    if (zone.find_first_of(":;,") != std::string::npos) zone = "\"" + zone + "\"";
    char value[40];
    std::snprintf(value, sizeof value, ":%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return ";TZID=" + zone + value;
  }
  const icaltimetype t = time_at(when.at);
  char value[40];
  if (when.date) {
    std::snprintf(value, sizeof value, ";VALUE=DATE:%04d%02d%02d", t.year, t.month, t.day);
  } else {
    std::snprintf(value, sizeof value, ":%04d%02d%02dT%02d%02d%02d%s", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, when.zoned ? "Z" : "");
  }
  return value;
}

// ------------------------------------------------------------------ export ---

// What the record says: its text and its fields, not the bytes after the name.
auto key_fields(const appo& record) {
  return std::make_tuple(text_of(record.name), record.dd, record.mm, record.yy, record.h, record.m);
}

std::string record_key(const appo& record) {
  std::string key(text_of(record.name));
  for (const std::int16_t field : {record.dd, record.mm, record.yy, record.h, record.m}) {
    key += '\0';
    key += std::to_string(field);
  }
  return key;
}

// A text value as RFC 5545 §3.3.11 escapes it.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == ';' || c == ',') out += '\\';
    out += c;
  }
  return out;
}

// Appends one content line, folded after 75 octets (§3.1) and never inside
// a UTF-8 sequence.
void add_line(std::string& out, std::string_view line) {
  std::size_t width = 0;
  for (const char c : line) {
    if (width >= 75 && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      out += "\r\n ";
      width = 1;
    }
    out += c;
    ++width;
  }
  out += "\r\n";
}

// The record as an event, written here rather than by libical, which cuts a
// name's blanks and writes years after 3000 as zeros.
void add_event(std::string& out, const appo& record, const std::string& uid,
               std::string_view stamp) {
  const std::string summary = escaped(cp437_to_utf8(text_of(record.name)));
  char start[64];
  std::snprintf(start, sizeof start, "DTSTART:%04d%02d%02dT%02d%02d00", record.yy, record.mm,
                record.dd, record.h, record.m);
  out += "BEGIN:VEVENT\r\n";
  add_line(out, "UID:" + uid);
  add_line(out, stamp);
  add_line(out, start);
  add_line(out, "SUMMARY:" + summary);
  out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\n";
  add_line(out, "DESCRIPTION:" + summary);
  out += "END:VALARM\r\nEND:VEVENT\r\n";
}

constexpr std::string_view kCalendarHead =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//ORB//ORB Diary//EN\r\nCALSCALE:GREGORIAN\r\n";
constexpr std::string_view kCalendarTail = "END:VCALENDAR\r\n";
// "DTSTAMP:" and the time now, in UTC.
std::string stamp_line() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "DTSTAMP:%Y%m%dT%H%M%SZ", &utc);
  return stamp;
}

// Output gathers into writes of this size.
constexpr std::size_t kWriteBlock = 1 << 20;

// Where imports note which records came from which event ("the map" below).
constexpr const char* kImportMapPath = "ORB.UID";

// The files ORB keeps in its folder, which an export must not replace.
constexpr std::array<std::pair<const char*, const char*>, 4> kOwnFiles = {{
    {kDiaryPath, "this is the diary itself"},
    {"orb.ini", "this is ORB's settings file"},
    {kImportMapPath, "this is the file where imports note their events"},
    {kSyncStatePath, "this is the file where the sync keeps its state"},
}};

std::string real_folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return real_path(slash == std::string::npos ? "." : path.substr(0, slash + 1));
}

// Why `path` may not be written: it names one of ORB's own files, through a
// link or another name, or would make one under its name. Nothing otherwise.
std::optional<std::string> own_file(const std::string& path) {
  const std::optional<FileId> target = file_id(path);
  const std::string folder = real_folder_of(path);
  const std::string name = path.substr(path.rfind('/') + 1);
  for (const auto& [own, why] : kOwnFiles) {
    if (target && file_id(own) == target) return why;
    if (name == own && !folder.empty() && folder == real_folder_of(own)) return why;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- reading ---

// Why an occurrence or an entry is not imported, in the order the summary
// names them.
enum class Skip {
  kAlreadyThere,
  kAllDay,
  kCancelled,
  kOutside,
  kUnknownZone,
  kUnreadable,
  kImpossible,
  kOlder,
  kNotEvent,
  kCount
};

constexpr std::array<std::pair<const char*, const char*>, static_cast<std::size_t>(Skip::kCount)>
    kSkipWords = {{{"already there", "already there"},
                   {"all-day", "all-day"},
                   {"cancelled", "cancelled"},
                   {"outside the dates", "outside the dates"},
                   {"in an unknown time zone", "in an unknown time zone"},
                   {"that cannot be read", "that cannot be read"},
                   {"date that cannot exist", "dates that cannot exist"},
                   {"an older version", "older versions"},
                   {"not an event", "not events"}}};

struct Tally {
  std::array<long, static_cast<std::size_t>(Skip::kCount)> skipped{};
  void add(Skip why, long n = 1) { skipped[static_cast<std::size_t>(why)] += n; }
  long total() const {
    long sum = 0;
    for (const long n : skipped) sum += n;
    return sum;
  }
};

// What an import did, for its summary line.
struct Outcome {
  long imported = 0;  // records of events new to the diary
  long updated = 0;   // events whose records a newer version replaced
  long removed = 0;   // events whose records a newer, cancelled version removed
};

std::string summary_line(const Outcome& done, const Tally& tally) {
  std::string line = std::to_string(done.imported) + " imported";
  if (done.updated > 0) line += ", " + std::to_string(done.updated) + " updated";
  if (done.removed > 0) line += ", " + std::to_string(done.removed) + " removed";
  if (tally.total() == 0) return line;
  line += ", " + std::to_string(tally.total()) + " skipped:";
  const char* separator = " ";
  for (std::size_t k = 0; k < tally.skipped.size(); ++k) {
    const long n = tally.skipped[k];
    if (n == 0) continue;
    line +=
        separator + std::to_string(n) + " " + (n == 1 ? kSkipWords[k].first : kSkipWords[k].second);
    separator = ", ";
  }
  return line;
}

// A failure that leaves the diary untouched: the message and the exit
// status; or, with kSkipEvent, an event that cannot be read, which is passed
// over and named while the rest of the file is imported.
struct ImportFailure {
  std::string message;
  int status;
};
constexpr int kSkipEvent = 0;

ImportFailure damage(std::string_view what) { return {"damaged: " + std::string(what), 2}; }

// More records than this from one file is no calendar a diary can hold.
constexpr std::size_t kMaxImported = 100000;
// Steps through the repeat rules of the whole file before it is given up.
constexpr long kMaxRuleSteps = 2000000;
// Repeat rules of one event: real calendars write one.
constexpr int kMaxRulesPerEvent = 8;
// Components inside one another: a real calendar nests three deep.
constexpr std::size_t kMaxNesting = 16;
// A content line, unfolded, of those an import reads: a longer one is cut
// there (a name needs only its start) and makes any other property unreadable.
constexpr std::size_t kMaxLine = 64 << 10;
// The lines an import keeps of one component.
constexpr std::size_t kMaxComponentBytes = 1 << 20;
// Time zones of a file, their observances and their repeat rules.
constexpr int kMaxZones = 1000;
constexpr int kMaxObservances = 256;
constexpr int kMaxZoneRules = 16;
// The kept lines of changed occurrences, held until their events come.
constexpr std::size_t kMaxChangeBytes = 8 << 20;

// The calendar file, opened once and read from its start as often as asked;
// or a calendar text held in memory (a member of a server's collection),
// read the same way.
class CalendarFile {
 public:
  std::optional<ImportFailure> open(const std::string& path) {
    if (const Failure why = file_.open(path)) return ImportFailure{*why, 2};
    if (file_.size() > kMaxCalendarBytes) {
      return ImportFailure{std::to_string(file_.size()) + " bytes is more than the " +
                               std::to_string(kMaxCalendarBytes) +
                               " an import takes at once; split the file",
                           2};
    }
    size_ = file_.size();
    return std::nullopt;
  }

  // `text` stays the caller's and must outlive the reading.
  std::optional<ImportFailure> open_text(std::string_view text) {
    if (text.size() > kMaxCalendarBytes) return damage("more than a calendar holds");
    text_ = text;
    size_ = text.size();
    return std::nullopt;
  }

  // Back to the start. The file may grow while it is read; whatever is past
  // the size first seen is left.
  void rewind() {
    if (!text_) file_.rewind();
    left_ = size_;
    at_ = end_ = 0;
    first_ = true;
  }

  // The next content line, unfolded (§3.1), without its line end, and cut
  // to kMaxLine bytes (`cut` tells); false at the end or on a failure. Each
  // byte is looked at once, so a line of any length costs its length.
  bool next(std::string& line, bool& cut) {
    line.clear();
    cut = false;
    if (!physical(line, cut)) return false;
    if (first_ && std::string_view(line).starts_with(kByteOrderMark))
      line.erase(0, kByteOrderMark.size());
    first_ = false;
    for (int c = peek(); c == ' ' || c == '\t'; c = peek()) {
      ++at_;
      physical(line, cut);
    }
    return true;
  }

  std::optional<ImportFailure> failure;

 private:
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  static constexpr std::size_t kBlock = 1 << 16;

  bool fill() {
    while (left_ > 0 && !failure) {
      Failure why;
      const std::size_t n = read_block(std::min<std::uint64_t>(kBlock, left_), why);
      if (why) failure = ImportFailure{*why, 2};
      if (n == 0) break;
      if (std::memchr(buffer_.data(), 0, n))
        failure = damage("a zero byte, which no calendar holds");
      left_ -= n;
      at_ = 0;
      end_ = n;
      return !failure;
    }
    left_ = 0;
    return false;
  }

  std::size_t read_block(std::size_t size, Failure& why) {
    if (!text_) return file_.read(buffer_.data(), size, why);
    const std::size_t from = text_->size() - left_;
    std::memcpy(buffer_.data(), text_->data() + from, size);
    return size;
  }

  int peek() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
  }

  // Appends one line of the file to `line`, as much as the cap leaves room
  // for, and moves past its end.
  bool physical(std::string& line, bool& cut) {
    if (peek() < 0) return false;
    for (;;) {
      const char* from = buffer_.data() + at_;
      const auto* end = static_cast<const char*>(std::memchr(from, '\n', end_ - at_));
      const std::size_t length =
          static_cast<std::size_t>((end ? end : buffer_.data() + end_) - from);
      const std::size_t room = kMaxLine - std::min(kMaxLine, line.size());
      line.append(from, std::min(length, room));
      cut = cut || length > room;
      at_ += length;
      if (end) {
        ++at_;
        break;
      }
      if (!fill()) break;
    }
    if (!cut && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  PlainFileReader file_;
  std::optional<std::string_view> text_;
  std::uint64_t size_ = 0, left_ = 0;
  std::array<char, kBlock> buffer_{};
  std::size_t at_ = 0, end_ = 0;
  bool first_ = true;
};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The name of a content line's property, in capitals; empty when none
// stands in its first characters.
std::string property_name(std::string_view line) {
  const std::size_t end = line.substr(0, 80).find_first_of(";:");
  return end == std::string_view::npos ? std::string() : upper(line.substr(0, end));
}

// Where the value of a content line starts: after the first colon outside
// a quoted parameter.
std::size_t value_start(std::string_view line) {
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    if (line[k] == '"') quoted = !quoted;
    if (line[k] == ':' && !quoted) return k + 1;
  }
  return line.size();
}

std::string_view value_of(std::string_view line) {
  std::string_view value = line.substr(value_start(line));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

// A text value unescaped (§3.3.11), its blanks kept: libical's reader trims
// them, and a name's blanks are the user's.
std::string text_value(std::string_view line) {
  const std::string_view value = line.substr(value_start(line));
  std::string out;
  for (std::size_t k = 0; k < value.size(); ++k) {
    if (value[k] == '\\' && k + 1 < value.size()) {
      ++k;
      out += value[k] == 'n' || value[k] == 'N' ? '\n' : value[k];
    } else {
      out += value[k];
    }
  }
  return out;
}

// A component right inside a VCALENDAR, with the lines of it an import reads.
struct Child {
  std::string kind;  // "VEVENT", "VTIMEZONE", ...
  std::string text;  // its kept lines, from BEGIN to END
  std::string id;    // the UID of an event, the TZID of a zone
  std::optional<std::string> summary;
  std::size_t calendar = 0;  // which calendar of the stream holds it
  int rules = 0;
  bool change = false;      // it has a RECURRENCE-ID
  bool unreadable = false;  // a kept line or the whole was too long
};

bool kept_property(std::string_view kind, std::string_view name) {
  static const std::set<std::string_view> kEvent = {
      "UID",    "DTSTART",       "SUMMARY", "RRULE",    "RDATE",
      "EXDATE", "RECURRENCE-ID", "STATUS",  "SEQUENCE", "LAST-MODIFIED"};
  static const std::set<std::string_view> kZone = {"TZID",       "DTSTART", "TZOFFSETFROM",
                                                   "TZOFFSETTO", "RRULE",   "RDATE"};
  return (kind == "VEVENT" ? kEvent : kZone).contains(name);
}

// Whether the lines of the innermost open component are kept: events and
// zones with the observances of a zone. An event's alarms and everything
// else pass unkept, so that what libical is given stays small and shallow.
bool kept_level(const std::vector<std::string>& open) {
  if (open.size() < 2 || (open[1] != "VEVENT" && open[1] != "VTIMEZONE")) return false;
  if (open.size() == 2) return true;
  return open.size() == 3 && open[1] == "VTIMEZONE" &&
         (open[2] == "STANDARD" || open[2] == "DAYLIGHT");
}

void keep_line(Child& child, const std::string& line, bool cut, std::string_view name) {
  if (child.text.size() + line.size() + 2 > kMaxComponentBytes) {
    child.unreadable = true;
    return;
  }
  child.text += line;
  child.text += "\r\n";
  if (name == "BEGIN" || name == "END") return;
  if (cut && name != "SUMMARY") child.unreadable = true;
  if (name == "SUMMARY") child.summary = text_value(line);
  if (name == "UID" || name == "TZID") child.id = value_of(line);
  if (name == "RECURRENCE-ID") child.change = true;
  if (name == "RRULE") ++child.rules;
}

// Reads the calendars of the stream (§3.4: one or more) and hands each
// component inside one to `on_child`, one at a time.
template <class OnChild>
std::optional<ImportFailure> read_components(CalendarFile& file, OnChild&& on_child) {
  std::vector<std::string> open;  // the components begun and not ended, outermost first
  std::size_t calendars = 0;
  bool any = false;
  Child child;
  std::string line;
  bool cut = false;
  file.rewind();
  while (file.next(line, cut)) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::string name = property_name(line);
    const bool begin = name == "BEGIN", end = name == "END";
    const std::string value = begin || end ? upper(value_of(line).substr(0, 80)) : std::string();
    if (open.empty() && !(begin && value == "VCALENDAR"))
      return any ? damage("text outside a calendar") : ImportFailure{"not an iCalendar file", 2};
    any = true;
    if (begin) {
      if (open.size() == kMaxNesting)
        return damage("components nested more than " + std::to_string(kMaxNesting) + " deep");
      open.push_back(value);
      if (open.size() == 1) ++calendars;
      if (open.size() == 2) child = Child{value, {}, {}, {}, calendars - 1};
      if (kept_level(open)) keep_line(child, line, cut, name);
    } else if (end) {
      if (value != open.back()) return damage(open.back() + " is not closed");
      if (kept_level(open)) keep_line(child, line, cut, name);
      open.pop_back();
      if (open.size() == 1)
        if (auto failure = on_child(child)) return failure;
    } else if (kept_level(open) && kept_property(open[1], name)) {
      keep_line(child, line, cut, name);
    }
  }
  if (file.failure) return file.failure;
  if (!any) return ImportFailure{"not an iCalendar file", 2};
  if (!open.empty()) return damage("the calendar does not end where the file does");
  return std::nullopt;
}

// Whether a parse error that the library noted costs the import anything:
// a broken component, or a broken time or repeat of an event.
bool harmful(icalproperty* error) {
  icalparameter* type = icalproperty_get_first_parameter(error, ICAL_XLICERRORTYPE_PARAMETER);
  if (type && icalparameter_get_xlicerrortype(type) == ICAL_XLICERRORTYPE_COMPONENTPARSEERROR) {
    return true;
  }
  const std::string_view text = icalproperty_get_xlicerror(error);
  for (const std::string_view name :
       {"DTSTART", "RRULE", "RDATE", "EXDATE", "RECURRENCE-ID", "STATUS"}) {
    if (text.find(" " + std::string(name) + " property") != std::string_view::npos) return true;
  }
  return false;
}

// The first harmful parse error in a component or one inside it, as the
// library words it.
std::optional<std::string> first_damage(icalcomponent* c) {
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
    if (harmful(p)) return icalproperty_get_xlicerror(p);
  }
  for (icalcomponent* inner = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); inner;
       inner = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
    if (auto found = first_damage(inner)) return found;
  }
  return std::nullopt;
}

// The kept lines of a component as libical reads them, or why they cannot be.
std::variant<Component, ImportFailure> parse_child(const std::string& text,
                                                   icalcomponent_kind kind) {
  Component c(icalparser_parse_string(text.c_str()));
  if (!c || icalcomponent_isa(c.get()) != kind)
    return ImportFailure{"a component that cannot be read", kSkipEvent};
  if (const auto found = first_damage(c.get())) return ImportFailure{*found, kSkipEvent};
  return c;
}

bool sane(icaltimetype t) {
  return calendar_day(t.day, t.month, t.year) &&
         (t.is_date || (real_time(t.hour, t.minute) && t.second >= 0 && t.second <= 60));
}

int listed(const short* values, std::size_t size) {
  int n = 0;
  while (static_cast<std::size_t>(n) < size && values[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
  return n;
}

// A zone's rule as zones write them: once a year, on one day of one month
// (a weekday, or a weekday among up to seven days), so that working it out
// costs a step a year.
bool zone_rule(const icalrecurrencetype& rule) {
  return rule.freq == ICAL_YEARLY_RECURRENCE && rule.interval >= 1 &&
         listed(rule.by_second, ICAL_BY_SECOND_SIZE) == 0 &&
         listed(rule.by_minute, ICAL_BY_MINUTE_SIZE) == 0 &&
         listed(rule.by_hour, ICAL_BY_HOUR_SIZE) == 0 &&
         listed(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) == 0 &&
         listed(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) == 0 &&
         listed(rule.by_set_pos, ICAL_BY_SETPOS_SIZE) == 0 &&
         listed(rule.by_month, ICAL_BY_MONTH_SIZE) <= 1 &&
         listed(rule.by_day, ICAL_BY_DAY_SIZE) <= 1 &&
         listed(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) <= 7 && rule.count <= 10000;
}

// Whether libical can follow an event's rule at a cost the steps counted
// here bound. Below a day it steps by the rule's unit and tests every step
// against the rule's larger parts, returning only the steps that pass: a
// rule every second of 29 February at one o'clock would take years of
// seconds between two occurrences. So a rule more frequent than daily may
// only name parts smaller than its unit, which add occurrences instead of
// passing steps over.
// Whether a rule names parts of a day or longer (days of a week, of a month
// or of a year, weeks, months, positions), which pass periods over.
bool names_days(const icalrecurrencetype& rule) {
  return listed(rule.by_day, ICAL_BY_DAY_SIZE) > 0 ||
         listed(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) > 0 ||
         listed(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) > 0 ||
         listed(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) > 0 ||
         listed(rule.by_month, ICAL_BY_MONTH_SIZE) > 0 ||
         listed(rule.by_set_pos, ICAL_BY_SETPOS_SIZE) > 0;
}

bool followable(const icalrecurrencetype& rule) {
  const bool by_day_or_more = names_days(rule);
  const bool by_hour = listed(rule.by_hour, ICAL_BY_HOUR_SIZE) > 0;
  const bool by_minute = listed(rule.by_minute, ICAL_BY_MINUTE_SIZE) > 0;
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
      return !by_day_or_more && !by_hour && !by_minute &&
             listed(rule.by_second, ICAL_BY_SECOND_SIZE) == 0;
    case ICAL_MINUTELY_RECURRENCE:
      return !by_day_or_more && !by_hour && !by_minute;
    case ICAL_HOURLY_RECURRENCE:
      return !by_day_or_more && !by_hour;
    default:
      return true;
  }
}

bool offset_in_bounds(icalcomponent* observance, icalproperty_kind kind) {
  icalproperty* p = icalcomponent_get_first_property(observance, kind);
  if (!p) return false;
  const int offset = kind == ICAL_TZOFFSETTO_PROPERTY ? icalproperty_get_tzoffsetto(p)
                                                      : icalproperty_get_tzoffsetfrom(p);
  return offset >= -kMostOffset && offset <= kMostOffset;
}

// Whether a zone can be used, and, where it can, its repeat rules started no
// earlier than the year before `year`: libical works a zone out from its
// first onset, so that a rule begun in 1601 (as Outlook writes) would cost
// every year since, while the import needs only its own dates.
bool make_usable(icalcomponent* zone, int year) {
  int observances = 0, rules = 0;
  for (icalcomponent* c = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); c;
       c = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
    const icalcomponent_kind kind = icalcomponent_isa(c);
    if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
    if (++observances > kMaxObservances) return false;
    icalproperty* start = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    if (!start || !sane(icalproperty_get_dtstart(start)) ||
        !offset_in_bounds(c, ICAL_TZOFFSETTO_PROPERTY) ||
        !offset_in_bounds(c, ICAL_TZOFFSETFROM_PROPERTY)) {
      return false;
    }
    icalproperty* rrule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY);
    if (!rrule) continue;
    if (++rules > kMaxZoneRules ||
        icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY) != nullptr)
      return false;
    const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
    if (!zone_rule(rule)) return false;
    icaltimetype first = icalproperty_get_dtstart(start);
    const bool ends_before = !icaltime_is_null_time(rule.until) && rule.until.year < year;
    if (rule.count == 0 && !ends_before && first.year < year - 1 &&
        !(first.month == 2 && first.day == 29)) {
      first.year = year - 1;
      icalproperty_set_dtstart(start, first);
    }
  }
  return observances > 0;
}

// What follows the name of a property as libical writes it: its parameters
// and value (";TZID=Europe/Berlin:20261230T090000").
std::string recurrence_value(icalproperty* property) {
  std::string text = icalproperty_as_ical_string(property);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::size_t start = text.find_first_of(";:");
  return start == std::string::npos ? std::string() : text.substr(start);
}

bool is_cancelled(icalcomponent* event) {
  icalproperty* status = icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY);
  return status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED;
}

std::string name_from(const std::optional<std::string>& summary) {
  return utf8_to_cp437(summary.value_or(""), kAppoNameField - 1);
}

// ----------------------------------------------------------------- the map ---

// Which records an import added for which event, in a file beside the diary
// of one 70-byte entry a record, written through the record-file layer. A
// later import of the same event (by its UID) knows its records by it: a
// newer version (SEQUENCE, then LAST-MODIFIED) replaces them, a cancelled one
// removes them, an older one changes nothing. A record the user made is in
// no entry, so no import touches it. An event whose newer version left no
// record keeps one entry with an empty record, so that its version stays
// known.
constexpr std::size_t kMapEntryBytes = 70;

struct Version {
  std::int32_t sequence = 0;
  std::int64_t modified = 0;  // LAST-MODIFIED in seconds since 1970; 0 when not given
  auto operator<=>(const Version&) const = default;
};

struct MapEntry {
  std::uint64_t uid = 0;  // FNV-1a of the UID
  Version version;
  appo record;  // all zeros: none (an import never adds a record of day 0)
  bool holds_record() const { return record.dd != 0; }
};

using MapEntryBytes = std::array<std::uint8_t, kMapEntryBytes>;

void put_little(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

std::uint64_t get_little(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int k = 0; k < bytes; ++k) value |= std::uint64_t{at[k]} << (8 * k);
  return value;
}

MapEntryBytes encode_entry(const MapEntry& entry) {
  MapEntryBytes bytes{};
  put_little(bytes.data(), entry.uid, 8);
  put_little(bytes.data() + 8, static_cast<std::uint32_t>(entry.version.sequence), 4);
  put_little(bytes.data() + 12, static_cast<std::uint64_t>(entry.version.modified), 8);
  const AppoBytes record = encode_appo(entry.record);
  std::copy(record.begin(), record.end(), bytes.begin() + 20);
  return bytes;
}

MapEntry decode_entry(std::span<const std::uint8_t> bytes) {
  MapEntry entry;
  entry.uid = get_little(bytes.data(), 8);
  entry.version.sequence = static_cast<std::int32_t>(get_little(bytes.data() + 8, 4));
  entry.version.modified = static_cast<std::int64_t>(get_little(bytes.data() + 12, 8));
  decode_appo(RecordBytes(bytes.data() + 20, kAppoBytes), entry.record);
  return entry;
}

// An event of the file as the map knows it: every component with its UID.
struct Origin {
  std::uint64_t uid = 0;
  Version version;
  bool cancelled = true;  // every one of its events in the file is
};

// A changed occurrence, kept as its lines until its event comes.
struct Change {
  std::string text;
  std::optional<std::string> summary;
  std::size_t calendar;
};

struct ChangesOf {
  std::vector<Change> changes;
  bool event_seen = false;
};

// An occurrence to take, with the name and the status it has, and the
// occurrence of its rule that it stands for (where a change moved it).
struct Taken {
  Occurrence when, was;
  std::string id_value;  // the value of its RECURRENCE-ID, as written
  std::string name;
  bool cancelled;
};

// A change of one occurrence and every later one (RANGE=THISANDFUTURE).
struct Future {
  long long from;   // the instant of the occurrence it changes
  long long shift;  // how far it moves them
  std::string name;
  bool cancelled;
};

// The parts of a file that an import works through: a first reading keeps
// the zones and the changed occurrences, a second one takes the events one
// at a time.
class Importer {
 public:
  explicit Importer(const ImportOptions& options)
      : all_day_(options.all_day),
        first_day_(day_number(options.from.value_or(import_first_day()))),
        last_day_(day_number(options.until.value_or(import_last_day(civil_from_days(first_day_))))),
        first_year_(civil_from_days(first_day_ - 3).yy) {}

  std::optional<ImportFailure> run(CalendarFile& file) {
    if (auto failure = read_components(file, [this](const Child& c) { return survey(c); }))
      return failure;
    if (auto failure = read_components(file, [this](const Child& c) { return take_child(c); }))
      return failure;
    // Changes of an event the file lacks stand as events of their own.
    for (const auto& [uid, of] : changes_) {
      if (of.event_seen) continue;
      for (const Change& change : of.changes) {
        auto parsed = parse_child(change.text, ICAL_VEVENT_COMPONENT);
        if (auto* failure = std::get_if<ImportFailure>(&parsed)) {
          if (auto fatal = passed_over(*failure, change.summary)) return fatal;
          continue;
        }
        const Component event = std::move(std::get<Component>(parsed));
        if (auto failure = add_event(event.get(), change.calendar, name_from(change.summary), {}))
          if (auto fatal = passed_over(*failure, change.summary)) return fatal;
      }
    }
    return std::nullopt;
  }

  std::vector<appo> records;
  // With `keep_occurrences`, the occurrence of its event each record stands
  // for, as the event's rules give it (before a change moved it).
  bool keep_occurrences = false;
  std::vector<std::string> record_occurrences;
  std::string first_uid;  // of the first event read
  bool repeats = false;   // some event has a repeat rule or listed dates
  // The event of the file each record comes from, an index into `origins`;
  // -1 for an event without a UID.
  std::vector<std::int32_t> record_origins;
  std::vector<Origin> origins;
  std::unordered_map<std::uint64_t, std::int32_t> origin_of_uid;  // by the UID's hash
  Tally tally;
  // Why the first events passed over as unreadable were, one line each.
  std::vector<std::string> reasons;

 private:
  static constexpr std::size_t kMostReasons = 10;

  // A failure that ends the import, or nothing after counting an event that
  // cannot be read and keeping why.
  std::optional<ImportFailure> passed_over(const ImportFailure& failure,
                                           const std::optional<std::string>& summary) {
    if (failure.status != kSkipEvent) return failure;
    tally.add(Skip::kUnreadable);
    if (reasons.size() < kMostReasons)
      reasons.push_back("\"" + summary.value_or("") + "\": " + failure.message);
    return std::nullopt;
  }

  std::optional<ImportFailure> survey(const Child& child) {
    if (child.kind == "VTIMEZONE") return add_zone(child);
    if (child.kind != "VEVENT" || !child.change) return std::nullopt;
    change_bytes_ += child.text.size();
    if (change_bytes_ > kMaxChangeBytes) return damage("too many changed occurrences");
    changes_[child.id].changes.push_back({child.text, child.summary, child.calendar});
    return std::nullopt;
  }

  std::optional<ImportFailure> add_zone(const Child& child) {
    if (++zones_ > kMaxZones)
      return damage("more than " + std::to_string(kMaxZones) + " time zones");
    if (child.unreadable) {
      bad_zones_.emplace(child.calendar, child.id);
      return std::nullopt;
    }
    auto parsed = parse_child(child.text, ICAL_VTIMEZONE_COMPONENT);
    if (!std::holds_alternative<Component>(parsed) ||
        !make_usable(std::get<Component>(parsed).get(), first_year_)) {
      bad_zones_.emplace(child.calendar, child.id);
      return std::nullopt;
    }
    Component& holder = holders_[child.calendar];
    if (!holder) holder.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_component(holder.get(), std::get<Component>(parsed).release());
    return std::nullopt;
  }

  std::optional<ImportFailure> take_child(const Child& child) {
    if (child.kind == "VTODO" || child.kind == "VJOURNAL" || child.kind == "VFREEBUSY")
      tally.add(Skip::kNotEvent);
    if (child.kind != "VEVENT") return std::nullopt;
    if (first_uid.empty()) first_uid = child.id;
    std::span<const Change> changes;
    if (child.change) {
      if (changes_.contains(child.id)) return std::nullopt;  // taken with its event
    } else if (const auto found = changes_.find(child.id); found != changes_.end()) {
      found->second.event_seen = true;
      changes = found->second.changes;
    }
    if (child.unreadable)
      return passed_over(
          {"a line longer than " + std::to_string(kMaxLine >> 10) + " KB", kSkipEvent},
          child.summary);
    if (child.rules > kMaxRulesPerEvent)
      return passed_over(
          {"more than " + std::to_string(kMaxRulesPerEvent) + " repeat rules", kSkipEvent},
          child.summary);
    auto parsed = parse_child(child.text, ICAL_VEVENT_COMPONENT);
    if (auto* failure = std::get_if<ImportFailure>(&parsed))
      return passed_over(*failure, child.summary);
    const Component event = std::move(std::get<Component>(parsed));
    if (auto failure = add_event(event.get(), child.calendar, name_from(child.summary), changes))
      return passed_over(*failure, child.summary);
    return std::nullopt;
  }

  // A time of the file with its zone found: floating, UTC, a zone the file
  // defines, or one the system's zone database knows; why not when the zone
  // is one that neither knows or cannot be read.
  std::variant<icaltimetype, Skip> with_zone(std::size_t calendar, icalproperty* property,
                                             icaltimetype time) const {
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!tzid || icaltime_is_utc(time) || time.is_date) return time;
    const char* id = icalparameter_get_tzid(tzid);
    if (bad_zones_.contains({calendar, id})) return Skip::kUnreadable;
    icaltimezone* zone = nullptr;
    if (const auto holder = holders_.find(calendar); holder != holders_.end())
      zone = icalcomponent_get_timezone(holder->second.get(), id);
    if (!zone) zone = icaltimezone_get_builtin_timezone(id);
    if (!zone) return Skip::kUnknownZone;
    time.zone = zone;
    return time;
  }

  std::variant<icaltimetype, Skip> start_of(icalcomponent* event, std::size_t calendar) const {
    icalproperty* property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    return with_zone(calendar, property, icalproperty_get_dtstart(property));
  }

  // The instant of a time of the file. Far outside the import's dates the
  // zone is not worked out: its offset moves a time by less than a day.
  Occurrence occurrence_of(const icaltimetype& t) const {
    const long long wall = wall_seconds(t);
    if (t.is_date || !t.zone) return {wall, false, t.is_date != 0};
    const long long day = floor_div(wall, kDaySeconds);
    if (icaltime_is_utc(t)) return {wall, true};
    // Named once for each zone, where the occurrences can point (libical's
    // own strings may go as it looks other zones up).
    const std::string* zone_id = &zone_names_.try_emplace(t.zone, zone_name(t.zone)).first->second;
    if (day < first_day_ - 3 || day > last_day_ + 3) return {wall, true, false, zone_id, wall};
    return {instant_in(t.zone, wall), true, false, zone_id, wall};
  }

  static ImportFailure unreadable(const char* what) { return {what, kSkipEvent}; }

  // Times listed by `kind` (RDATE, EXDATE), their zones found.
  // A listed day that no calendar has (30 February) is an occurrence that
  // cannot exist: an added one is counted, an excluded one changes nothing.
  std::optional<std::vector<Occurrence>> listed_times(icalcomponent* event, std::size_t calendar,
                                                      icalproperty_kind kind) {
    std::vector<Occurrence> times;
    for (icalproperty* p = icalcomponent_get_first_property(event, kind); p;
         p = icalcomponent_get_next_property(event, kind)) {
      icaltimetype t = kind == ICAL_EXDATE_PROPERTY ? icalproperty_get_exdate(p)
                                                    : icalproperty_get_rdate(p).time;
      if (kind == ICAL_RDATE_PROPERTY && icaltime_is_null_time(t))
        t = icalproperty_get_rdate(p).period.start;
      const auto zoned = with_zone(calendar, p, t);
      if (!std::holds_alternative<icaltimetype>(zoned)) return std::nullopt;
      if (!sane(std::get<icaltimetype>(zoned))) {
        if (kind == ICAL_RDATE_PROPERTY) tally.add(Skip::kImpossible);
        continue;
      }
      times.push_back(occurrence_of(std::get<icaltimetype>(zoned)));
    }
    return times;
  }

  long day_of(const Occurrence& when) const {
    const appo here = local_record(when, "");
    return days_from_civil(here.yy, here.mm, here.dd);
  }

  bool in_range(const Occurrence& when) const {
    const long day = day_of(when);
    return day >= first_day_ && day <= last_day_;
  }

  static long start_day(icaltimetype t) { return days_from_civil(t.year, t.month, t.day); }

  // The starts of every occurrence of the rules of `event` up to the last
  // day, from a little before the first. The rules are stepped through in
  // wall-clock time and each step's instant found here: libical's iterator,
  // given a zoned start, moves every step after a change of offset by the
  // change (a daily 02:30 in Berlin comes out at 03:30 from the spring
  // change on), where RFC 5545 keeps the time of day the rule gives.
  std::optional<ImportFailure> expand_rules(icalcomponent* event, icaltimetype start,
                                            std::vector<Occurrence>& out) {
    icaltimetype wall_start = start;
    wall_start.zone = nullptr;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
      icalrecurrencetype rule = icalproperty_get_rrule(p);
      if (rule.freq == ICAL_NO_RECURRENCE) return unreadable("a repeat rule that cannot be read");
      if (!followable(rule)) return unreadable("a repeat rule that would take years to follow");
      // An end given in UTC, as the RFC asks of a zoned start, becomes the
      // zone's wall-clock time too.
      if (start.zone && !icaltime_is_utc(start) && !icaltime_is_null_time(rule.until) &&
          !rule.until.is_date && icaltime_is_utc(rule.until) && sane(rule.until)) {
        const long long until = wall_seconds(rule.until);
        rule.until = time_at(until + offset_at(start.zone, until));
      }
      rule.until.zone = nullptr;
      std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> steps(
          icalrecur_iterator_new(rule, wall_start), &icalrecur_iterator_free);
      if (!steps) return unreadable("a repeat rule that no date can follow");
      long from_day = start_day(start);
      if (rule.count == 0 && first_day_ - 2 > from_day) {
        icaltimetype jump = wall_start;
        from_day = first_day_ - 2;
        const diary_date from = civil_from_days(from_day);
        jump.year = from.yy;
        jump.month = from.mm;
        jump.day = from.dd;
        icalrecur_iterator_set_start(steps.get(), jump);
      }
      if (names_days(rule)) {
        // libical passes over the periods that no occurrence falls in
        // without returning: they are counted here, before it is asked.
        steps_ += periods(rule, from_day);
        if (steps_ > kMaxRuleSteps) return damage("repeat rules that repeat too often");
      }
      for (icaltimetype t = icalrecur_iterator_next(steps.get()); !icaltime_is_null_time(t);
           t = icalrecur_iterator_next(steps.get())) {
        if (start_day(t) > last_day_ + 2) break;
        if (++steps_ > kMaxRuleSteps) return damage("repeat rules that repeat too often");
        // Steps before the first day are passed over unkept: a rule with a
        // count cannot be started later.
        if (start_day(t) < first_day_ - 2) continue;
        t.zone = start.zone;
        out.push_back(occurrence_of(t));
        if (out.size() > 2 * kMaxImported) return too_many();
      }
    }
    return std::nullopt;
  }

  // The periods of a rule (days of a daily one, ...) from `from_day` to
  // the last day the import needs or the rule's end.
  long periods(const icalrecurrencetype& rule, long from_day) const {
    long to_day = last_day_ + 2;
    if (!icaltime_is_null_time(rule.until) && sane(rule.until))
      to_day = std::min(to_day, start_day(rule.until));
    const long days = std::max(0L, to_day - from_day) + 1;
    switch (rule.freq) {
      case ICAL_DAILY_RECURRENCE:
        return days;
      case ICAL_WEEKLY_RECURRENCE:
        return days / 7 + 1;
      case ICAL_MONTHLY_RECURRENCE:
        return days / 28 + 1;
      default:
        return days / 365 + 1;
    }
  }

  static ImportFailure too_many() {
    return {"more than " + std::to_string(kMaxImported) +
                " occurrences; choose fewer days with --from and --until",
            2};
  }

  std::optional<ImportFailure> add_event(icalcomponent* event, std::size_t calendar,
                                         const std::string& name, std::span<const Change> changes) {
    if (!icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY))
      return unreadable("no start");
    const auto zoned_start = start_of(event, calendar);
    if (const Skip* why = std::get_if<Skip>(&zoned_start)) {
      if (*why == Skip::kUnreadable) return unreadable("a time zone that cannot be read");
      tally.add(*why);
      return std::nullopt;
    }
    const icaltimetype start = std::get<icaltimetype>(zoned_start);
    if (!sane(start)) return unreadable("a start that is no real date");
    Version version = version_of(event);
    std::vector<Occurrence> starts{occurrence_of(start)};
    if (auto failure = expand_rules(event, start, starts)) return failure;
    const auto added = listed_times(event, calendar, ICAL_RDATE_PROPERTY);
    const auto excluded = listed_times(event, calendar, ICAL_EXDATE_PROPERTY);
    if (!added || !excluded) return unreadable("a listed date in an unknown zone");
    starts.insert(starts.end(), added->begin(), added->end());
    const bool repeating =
        starts.size() > 1 || icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
    repeats = repeats || repeating;

    // One occurrence per instant: the start is often its rule's first step.
    std::map<long long, Occurrence> occurrences;
    for (const Occurrence& t : starts) occurrences.emplace(t.at, t);
    starts = {};
    for (const Occurrence& t : *excluded) occurrences.erase(t.at);

    const bool cancelled = is_cancelled(event);
    std::vector<Taken> moved;
    std::vector<Future> futures;
    for (const Change& change : changes) {
      auto parsed = parse_child(change.text, ICAL_VEVENT_COMPONENT);
      if (auto* failure = std::get_if<ImportFailure>(&parsed)) return *failure;
      const Component c = std::move(std::get<Component>(parsed));
      version = std::max(version, version_of(c.get()));
      icalproperty* id = icalcomponent_get_first_property(c.get(), ICAL_RECURRENCEID_PROPERTY);
      const auto replaced = with_zone(change.calendar, id, icalproperty_get_recurrenceid(id));
      const auto moved_to = icalcomponent_get_first_property(c.get(), ICAL_DTSTART_PROPERTY)
                                ? start_of(c.get(), change.calendar)
                                : replaced;
      if (!std::holds_alternative<icaltimetype>(replaced) ||
          !std::holds_alternative<icaltimetype>(moved_to))
        return unreadable("a moved occurrence in an unknown zone");
      if (!sane(std::get<icaltimetype>(replaced)) || !sane(std::get<icaltimetype>(moved_to)))
        return unreadable("a moved occurrence that is no real date");
      const Occurrence was = occurrence_of(std::get<icaltimetype>(replaced));
      const Occurrence now = occurrence_of(std::get<icaltimetype>(moved_to));
      occurrences.erase(was.at);
      Taken taken{now, was, recurrence_value(id), change.summary ? name_from(change.summary) : name,
                  cancelled || is_cancelled(c.get())};
      icalparameter* range = icalproperty_get_first_parameter(id, ICAL_RANGE_PARAMETER);
      if (range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE) {
        // This and every later occurrence: moved as this one is, and named
        // and cancelled as it is.
        futures.push_back({was.at, now.at - was.at, taken.name, taken.cancelled});
      }
      moved.push_back(std::move(taken));
    }
    note_origin(event, version, cancelled);
    if (!repeating && occurrences.size() == 1 && moved.empty() &&
        !in_range(occurrences.begin()->second)) {
      tally.add(Skip::kOutside);
      return std::nullopt;
    }
    std::sort(futures.begin(), futures.end(),
              [](const Future& a, const Future& b) { return a.from < b.from; });
    for (const auto& [instant, t] : occurrences) {
      // The latest change of this and future occurrences that begins before it.
      const auto after = std::partition_point(futures.begin(), futures.end(),
                                              [at = t.at](const Future& f) { return f.from < at; });
      if (after == futures.begin()) {
        take(t, t, name, cancelled);
      } else {
        const Future& change = *std::prev(after);
        take({t.at + change.shift, t.zoned, t.date}, t, change.name, change.cancelled);
      }
    }
    for (const Taken& t : moved) take(t.when, t.was, t.name, t.cancelled, t.id_value);
    if (records.size() > kMaxImported) return too_many();
    return std::nullopt;
  }

  void take(const Occurrence& when, const Occurrence& was, const std::string& name, bool cancelled,
            const std::string& id_value = {}) {
    if (!in_range(when)) return;
    if (cancelled) return tally.add(Skip::kCancelled);
    if (when.date && !all_day_) return tally.add(Skip::kAllDay);
    // One past the most, to tell that there are too many.
    if (records.size() > kMaxImported) return;
    records.push_back(local_record(when, name));
    record_origins.push_back(origin_);
    if (keep_occurrences)
      record_occurrences.push_back(id_value.empty() ? occurrence_value(was) : id_value);
  }

  static Version version_of(icalcomponent* c) {
    Version version;
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_SEQUENCE_PROPERTY))
      version.sequence = icalproperty_get_sequence(p);
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_LASTMODIFIED_PROPERTY)) {
      const icaltimetype t = icalproperty_get_lastmodified(p);
      if (sane(t)) version.modified = wall_seconds(t);
    }
    return version;
  }

  // The event `c` stands for in the map, its latest version and whether it
  // is cancelled merged with those of the file's other components of its UID.
  void note_origin(icalcomponent* c, Version version, bool cancelled) {
    origin_ = -1;
    const char* uid = icalcomponent_get_uid(c);
    if (!uid || !*uid) return;
    const std::uint64_t hash = fnv1a(uid);
    const auto [found, fresh] =
        origin_of_uid.emplace(hash, static_cast<std::int32_t>(origins.size()));
    if (fresh) origins.push_back({hash, version, cancelled});
    origin_ = found->second;
    Origin& origin = origins[static_cast<std::size_t>(origin_)];
    origin.version = std::max(origin.version, version);
    origin.cancelled = origin.cancelled && cancelled;
  }

  bool all_day_;
  long first_day_, last_day_;
  int first_year_;
  long steps_ = 0;
  int zones_ = 0;
  // The zones each calendar of the stream defines, and those it defines
  // that cannot be read.
  std::map<std::size_t, Component> holders_;
  std::set<std::pair<std::size_t, std::string>> bad_zones_;
  // Changed occurrences by the UID of their event.
  std::map<std::string, ChangesOf> changes_;
  std::size_t change_bytes_ = 0;
  std::int32_t origin_ = -1;  // of the event being taken
  mutable std::map<const icaltimezone*, std::string> zone_names_;
};

// Output gathered into large writes, in the stored form of the record files.
class StoredBlocks {
 public:
  explicit StoredBlocks(const RawSink& out) : out_(out) {}
  void add(std::span<const std::uint8_t> decoded) {
    const Bytes encoded = dos_encode(decoded);
    block_.insert(block_.end(), encoded.begin(), encoded.end());
    if (block_.size() >= kWriteBlock) flush();
  }
  void flush() {
    out_({reinterpret_cast<const char*>(block_.data()), block_.size()});
    block_.clear();
  }

 private:
  const RawSink& out_;
  Bytes block_;
};

// Adds the records of an import to the diary, and replaces or removes those
// of events that the map says came from an older version. A record stands
// for a copy, so a file with two identical events adds two unless the diary
// holds them already. The diary (and the map with it) is read and written
// again under one hold of the diary's lock, the new file renamed into place:
// two imports at once never both add a record, and a kill at any moment
// leaves the old diary or the new one. The map is renamed into place first:
// a kill between the two renames leaves entries for records the diary lacks,
// which the next import adds again, and never a record without its entry
// removed by mistake... except the previous version's records, which then
// stay as if the user had made them.
class Store {
 public:
  Store(const Importer& file, Tally& tally) : file_(file), tally_(tally) {}

  std::optional<ImportFailure> run() {
    if (file_.records.empty() && file_.origins.empty()) return std::nullopt;
    sort_records();
    if (const Failure error =
            replace_file_raw(kDiaryPath, [this](const RawSink& out) { return write_diary(out); });
        error && !nothing_new_) {
      return ImportFailure{*error, 1};
    }
    return std::nullopt;
  }

  Outcome done;

 private:
  enum class Fate : std::uint8_t { kNew, kSame, kNewer, kOlder };

  Fate fate_of(std::int32_t origin) const {
    return origin < 0 ? Fate::kNew : fates_[static_cast<std::size_t>(origin)];
  }

  // The map's entries of the file's events, and what becomes of each event.
  Failure read_map() {
    const auto& origin_of = file_.origin_of_uid;
    std::vector<std::optional<Version>> stored(file_.origins.size());
    Failure error = read_records(kImportMapPath, kMapEntryBytes, [&](RecordBlock block) {
      for (std::size_t at = 0; at + kMapEntryBytes <= block.size(); at += kMapEntryBytes) {
        const MapEntry entry = decode_entry(block.subspan(at, kMapEntryBytes));
        const auto found = origin_of.find(entry.uid);
        if (found == origin_of.end()) continue;
        auto& version = stored[static_cast<std::size_t>(found->second)];
        version = std::max(version.value_or(entry.version), entry.version);
        known_.push_back(entry);
      }
    });
    if (error) return error;
    fates_.resize(file_.origins.size());
    for (std::size_t k = 0; k < fates_.size(); ++k) {
      const Version version = file_.origins[k].version;
      fates_[k] = !stored[k]              ? Fate::kNew
                  : version > *stored[k]  ? Fate::kNewer
                  : version == *stored[k] ? Fate::kSame
                                          : Fate::kOlder;
      if (fates_[k] == Fate::kNewer) {
        ++(file_.origins[k].cancelled ? done.removed : done.updated);
        replaced_.push_back(file_.origins[k].uid);
      }
    }
    std::sort(replaced_.begin(), replaced_.end());
    for (const MapEntry& entry : known_) {
      if (entry.holds_record() && std::binary_search(replaced_.begin(), replaced_.end(), entry.uid))
        ++removals_[record_key(entry.record)];
    }
    return std::nullopt;
  }

  // The records to add in key order, so that the diary's copies of each are
  // counted in one reading.
  void sort_records() {
    const std::vector<appo>& records = file_.records;
    order_.resize(records.size());
    std::iota(order_.begin(), order_.end(), 0);
    std::stable_sort(order_.begin(), order_.end(), [&records](std::uint32_t a, std::uint32_t b) {
      return key_fields(records[a]) < key_fields(records[b]);
    });
  }

  // The first record in `order_` with the key of `record`, or none.
  const std::uint32_t* first_like(const appo& record) const {
    const auto first = std::lower_bound(order_.begin(), order_.end(), record,
                                        [this](std::uint32_t k, const appo& r) {
                                          return key_fields(file_.records[k]) < key_fields(r);
                                        });
    if (first == order_.end() || key_fields(file_.records[*first]) != key_fields(record))
      return nullptr;
    return &*first;
  }

  // The diary's records, less those of replaced events; how many copies of
  // each record to add it holds.
  Failure copy_diary(StoredBlocks& out, std::vector<std::uint32_t>& copies) {
    appo stored;
    return for_each_record(kDiaryPath, [&](RecordBytes bytes) {
      decode_appo(bytes, stored);
      if (!removals_.empty()) {
        const auto removal = removals_.find(record_key(stored));
        if (removal != removals_.end() && removal->second > 0) {
          --removal->second;
          changed_ = true;
          return;
        }
      }
      out.add(bytes);
      if (const std::uint32_t* first = first_like(stored)) ++copies[*first];
    });
  }

  // Which records the diary lacks: of each key, those past the copies held.
  std::vector<bool> fresh_records(const std::vector<std::uint32_t>& copies) const {
    const std::vector<appo>& records = file_.records;
    std::vector<bool> fresh(records.size(), true);
    for (std::size_t k = 0; k < order_.size();) {
      std::size_t end = k + 1;
      while (end < order_.size() &&
             key_fields(records[order_[end]]) == key_fields(records[order_[k]]))
        ++end;
      const std::size_t there = std::min<std::size_t>(copies[order_[k]], end - k);
      for (std::size_t j = k; j < k + there; ++j) fresh[order_[j]] = false;
      k = end;
    }
    return fresh;
  }

  // The map is read here, under the diary's lock, so that another import
  // cannot change it between the reading and the writing.
  Failure write_diary(const RawSink& sink) {
    if (Failure error = read_map()) return error;
    if (file_.records.empty() && replaced_.empty()) {
      nothing_new_ = true;
      return Failure("nothing to add");
    }
    StoredBlocks out(sink);
    std::vector<std::uint32_t> copies(file_.records.size(), 0);  // by the first of each key
    if (Failure error = copy_diary(out, copies)) return error;
    const std::vector<bool> fresh = fresh_records(copies);
    added_.assign(file_.records.size(), false);
    for (std::size_t k = 0; k < file_.records.size(); ++k) {
      const std::int32_t origin = file_.record_origins[k];
      const Fate fate = fate_of(origin);
      if (fate == Fate::kOlder) {
        tally_.add(Skip::kOlder);
        continue;
      }
      if (!fresh[k]) {
        tally_.add(Skip::kAlreadyThere);
        continue;
      }
      out.add(encode_appo(file_.records[k]));
      changed_ = true;
      added_[k] = true;
      noted_ = noted_ || origin >= 0;
      if (fate != Fate::kNewer) ++done.imported;
    }
    if (!changed_ && replaced_.empty()) {
      nothing_new_ = true;
      return Failure("nothing to add");
    }
    if (Failure error = write_map()) return error;
    out.flush();
    return std::nullopt;
  }

  // An entry for each record added from an event with a UID, and one
  // without a record for each replaced event that got none.
  void add_entries(StoredBlocks& out) const {
    std::vector<bool> filled(file_.origins.size(), false);
    for (std::size_t k = 0; k < file_.records.size(); ++k) {
      const std::int32_t origin = file_.record_origins[k];
      if (!added_[k] || origin < 0) continue;
      const Origin& from = file_.origins[static_cast<std::size_t>(origin)];
      filled[static_cast<std::size_t>(origin)] = true;
      out.add(encode_entry({from.uid, from.version, file_.records[k]}));
    }
    for (std::size_t k = 0; k < fates_.size(); ++k) {
      const Origin& origin = file_.origins[k];
      if (fates_[k] == Fate::kNewer && !filled[k])
        out.add(encode_entry({origin.uid, origin.version, appo{}}));
    }
  }

  // The map less the entries of replaced events, with those of the records
  // added.
  Failure write_map() const {
    if (!noted_ && replaced_.empty()) return std::nullopt;
    return replace_file_raw(kImportMapPath, [this](const RawSink& sink) -> Failure {
      StoredBlocks out(sink);
      Failure error = read_records(kImportMapPath, kMapEntryBytes, [&](RecordBlock block) {
        for (std::size_t at = 0; at + kMapEntryBytes <= block.size(); at += kMapEntryBytes) {
          const RecordBlock entry = block.subspan(at, kMapEntryBytes);
          if (!std::binary_search(replaced_.begin(), replaced_.end(), get_little(entry.data(), 8)))
            out.add(entry);
        }
      });
      if (error) return error;
      add_entries(out);
      out.flush();
      return std::nullopt;
    });
  }

  const Importer& file_;
  Tally& tally_;
  std::vector<Fate> fates_;               // by origin
  std::vector<MapEntry> known_;           // the map's entries of the file's events
  std::vector<std::uint64_t> replaced_;   // UIDs whose entries and records go, sorted
  std::map<std::string, long> removals_;  // their records, by key, as many as stored
  std::vector<std::uint32_t> order_;
  std::vector<bool> added_;  // by record
  bool noted_ = false;       // a record added belongs to an event with a UID
  bool changed_ = false, nothing_new_ = false;
};

}  // namespace

// A file is replaced whole, keeping its mode and, when the name is a link,
// the link.
int export_ics_command(const std::optional<std::string>& file) {
  if (file) {
    if (const auto why = own_file(*file)) {
      complain(*file + ": " + *why + "; choose another file");
      return 1;
    }
  }
  long left_out = 0;
  const RawProducer calendar = [&left_out](const RawSink& out) {
    std::string block(kCalendarHead);
    const std::string stamp = stamp_line();
    std::unordered_map<std::uint64_t, unsigned> copies;
    appo record;
    const Failure unreadable = for_each_record(kDiaryPath, [&](RecordBytes bytes) {
      decode_appo(bytes, record);
      if (!real_appointment(record)) {
        ++left_out;
        return;
      }
      const unsigned copy = copies[record_hash(record)]++;
      add_event(block, record, export_uid(record, copy), stamp);
      if (block.size() >= kWriteBlock) {
        out(block);
        block.clear();
      }
    });
    block += kCalendarTail;
    out(block);
    return unreadable;
  };
  if (const Failure error =
          file ? replace_file_raw(*file, calendar)
               : write_raw(descriptor_of(StandardStream::output), "standard output", calendar)) {
    complain(*error);
    return 1;
  }
  if (left_out > 0) {
    complain(std::to_string(left_out) + (left_out == 1 ? " appointment" : " appointments") +
             " left out: no real date (such as day 31 of April, month 0 or a two-digit year)");
  }
  return 0;
}

std::optional<std::time_t> local_start(const appo& record) {
  if (!real_appointment(record)) return std::nullopt;
  std::tm local{};
  local.tm_year = record.yy - 1900;
  local.tm_mon = record.mm - 1;
  local.tm_mday = record.dd;
  local.tm_hour = record.h;
  local.tm_min = record.m;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  if (t == -1) return std::nullopt;
  return t;
}

diary_date import_first_day() {
  const std::tm now = local_now();
  return {static_cast<std::int16_t>(now.tm_mday), static_cast<std::int16_t>(now.tm_mon + 1),
          static_cast<std::int16_t>(now.tm_year + 1900)};
}

// The day before the same day a year on.
diary_date import_last_day(diary_date first) {
  return civil_from_days(days_from_civil(first.yy + 1, first.mm, 1) + first.dd - 2);
}

std::uint64_t record_hash(const appo& record) { return fnv1a(record_key(record)); }

// The same record exported again gets the same UID; copies of one record are
// told apart by their order, so packing older records away changes none.
std::string export_uid(const appo& record, unsigned copy) {
  char uid[64];
  std::snprintf(uid, sizeof uid, "%016llx-%u@orb",
                static_cast<unsigned long long>(record_hash(record)), copy);
  return uid;
}

std::string event_calendar(const appo& record, const std::string& uid) {
  std::string text(kCalendarHead);
  add_event(text, record, uid, stamp_line());
  text += kCalendarTail;
  return text;
}

std::optional<std::string> read_calendar_text(std::string_view text, const ImportOptions& options,
                                              CalendarRecords& out) {
  Importer importer(options);
  importer.keep_occurrences = true;
  CalendarFile file;
  std::optional<ImportFailure> failure = file.open_text(text);
  if (!failure) failure = importer.run(file);
  out.records = std::move(importer.records);
  out.occurrences = std::move(importer.record_occurrences);
  out.uid = importer.first_uid;
  out.repeats = importer.repeats;
  out.unreadable = importer.tally.skipped[static_cast<std::size_t>(Skip::kUnreadable)];
  out.reasons = std::move(importer.reasons);
  if (failure) return failure->message;
  return std::nullopt;
}

namespace {

// The start of `record`, a wall-clock time here, as an instant in UTC.
icaltimetype utc_start(const appo& record) {
  return icaltime_from_timet_with_zone(local_start(record).value_or(0), 0,
                                       icaltimezone_get_utc_timezone());
}

// The event of `calendar` with `uid` that stands for `occurrence` (its
// override), or with an empty occurrence the series itself.
icalcomponent* event_of(icalcomponent* calendar, const std::string& uid,
                        const std::string& occurrence) {
  for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    const char* id = icalcomponent_get_uid(c);
    if (!id || uid != id) continue;
    icalproperty* recurrence = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
    if (occurrence.empty() ? !recurrence : recurrence && recurrence_value(recurrence) == occurrence)
      return c;
  }
  return nullptr;
}

void bump_sequence(icalcomponent* event) {
  icalcomponent_set_sequence(event, icalcomponent_get_sequence(event) + 1);
  icalcomponent_set_dtstamp(event,
                            icaltime_current_time_with_zone(icaltimezone_get_utc_timezone()));
}

// Gives `event` the name and start of `record`, keeping its length.
void set_from_record(icalcomponent* event, const appo& record) {
  const icaldurationtype length = icalcomponent_get_duration(event);
  const bool timed_end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY) != nullptr;
  icalcomponent_set_summary(event, cp437_to_utf8(text_of(record.name)).c_str());
  icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  if (start) {
    icalcomponent_remove_property(event, start);
    icalproperty_free(start);
  }
  icalcomponent_add_property(event, icalproperty_new_dtstart(utc_start(record)));
  if (timed_end) {
    icalproperty* end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY);
    icalcomponent_remove_property(event, end);
    icalproperty_free(end);
    icalcomponent_add_property(event, icalproperty_new_duration(length));
  }
  bump_sequence(event);
}

}  // namespace

// The server's text of a series with the edits made; everything else
// (other properties, zones, other overrides) as the server wrote it.
// Nothing when the text cannot be read or holds no such series.
std::optional<std::string> edited_series(const std::string& text, const std::string& uid,
                                         const std::vector<OccurrenceEdit>& edits) {
  Component calendar(icalparser_parse_string(text.c_str()));
  if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT)
    return std::nullopt;
  icalcomponent* series = event_of(calendar.get(), uid, "");
  if (!series) return std::nullopt;
  for (const OccurrenceEdit& edit : edits) {
    icalcomponent* override = event_of(calendar.get(), uid, edit.occurrence);
    if (!edit.record) {
      if (override) {
        icalcomponent_remove_component(calendar.get(), override);
        icalcomponent_free(override);
      }
      icalproperty* exdate = icalproperty_new_from_string(("EXDATE" + edit.occurrence).c_str());
      if (!exdate) return std::nullopt;
      icalcomponent_add_property(series, exdate);
      continue;
    }
    if (!override) {
      override = icalcomponent_new_clone(series);
      for (const icalproperty_kind kind :
           {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY}) {
        while (icalproperty* p = icalcomponent_get_first_property(override, kind)) {
          icalcomponent_remove_property(override, p);
          icalproperty_free(p);
        }
      }
      icalproperty* id = icalproperty_new_from_string(("RECURRENCE-ID" + edit.occurrence).c_str());
      if (!id) {
        icalcomponent_free(override);
        return std::nullopt;
      }
      icalcomponent_add_property(override, id);
      icalcomponent_add_component(calendar.get(), override);
    }
    set_from_record(override, *edit.record);
  }
  bump_sequence(series);
  return std::string(icalcomponent_as_ical_string(calendar.get()));
}

// The server's text of a single event given the name and start of `record`.
std::optional<std::string> edited_event(const std::string& text, const std::string& uid,
                                        const appo& record) {
  Component calendar(icalparser_parse_string(text.c_str()));
  if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT)
    return std::nullopt;
  icalcomponent* event = event_of(calendar.get(), uid, "");
  if (!event) return std::nullopt;
  set_from_record(event, record);
  return std::string(icalcomponent_as_ical_string(calendar.get()));
}

std::optional<std::string> read_calendar(const ImportOptions& options, std::vector<appo>& records) {
  Importer importer(options);
  CalendarFile file;
  std::optional<ImportFailure> failure = file.open(options.file);
  if (!failure) failure = importer.run(file);
  records = std::move(importer.records);
  if (failure) return failure->message;
  return std::nullopt;
}

int import_ics_command(const ImportOptions& options) {
  Importer importer(options);
  CalendarFile file;
  std::optional<ImportFailure> failure = file.open(options.file);
  if (!failure) failure = importer.run(file);
  Store store(importer, importer.tally);
  if (!failure) failure = store.run();
  if (failure) {
    const std::string where = failure->status == 2 ? options.file + ": " : "";
    complain(where + failure->message + "; nothing imported");
    return failure->status;
  }
  std::printf("%s\n", summary_line(store.done, importer.tally).c_str());
  for (const std::string& reason : importer.reasons)
    complain(options.file + ": passed over " + reason);
  return 0;
}

}  // namespace orb
