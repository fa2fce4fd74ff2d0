#include "app/ical.h"

#include <fcntl.h>
#include <libical/ical.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "app/codepage.h"
#include "app/commands.h"
#include "platform/recordfile.h"
#include "toolkit/button.h"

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

// Days since 1 January 1970 of a Gregorian date, and back.
long days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

diary_date civil_from_days(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  const long y = yoe + era * 400 + (m <= 2);
  return {static_cast<std::int16_t>(d), static_cast<std::int16_t>(m), static_cast<std::int16_t>(y)};
}

long day_number(diary_date day) { return days_from_civil(day.yy, day.mm, day.dd); }

// A day of the Gregorian calendar in a year that iCalendar can write.
bool calendar_day(int day, int month, int year) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  return day <= icaltime_days_in_month(month, year);
}

bool real_time(int hour, int minute) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60;
}

// ------------------------------------------------------------------ export ---

// What the record says: its text and its fields, not the bytes after the name.
std::string record_key(const appo& record) {
  std::string key(text_of(record.name));
  for (const std::int16_t field : {record.dd, record.mm, record.yy, record.h, record.m}) {
    key += '\0';
    key += std::to_string(field);
  }
  return key;
}

// The same record exported again gets the same UID; copies of one record are
// told apart by their order, so packing older records away changes none.
std::string uid_of(const appo& record, unsigned copy) {
  char uid[64];
  std::snprintf(uid, sizeof uid, "%016llx-%u@orb",
                static_cast<unsigned long long>(fnv1a(record_key(record))), copy);
  return uid;
}

icaltimetype floating_time(const appo& record) {
  icaltimetype start = icaltime_null_time();
  start.year = record.yy;
  start.month = record.mm;
  start.day = record.dd;
  start.hour = record.h;
  start.minute = record.m;
  return start;
}

Component make_event(const appo& record, const std::string& uid, icaltimetype stamp) {
  const std::string summary = cp437_to_utf8(text_of(record.name));
  icaltriggertype at_start{};
  at_start.time = icaltime_null_time();
  at_start.duration = icaldurationtype_null_duration();
  icalcomponent* alarm = icalcomponent_vanew(
      ICAL_VALARM_COMPONENT, icalproperty_new_action(ICAL_ACTION_DISPLAY),
      icalproperty_new_trigger(at_start), icalproperty_new_description(summary.c_str()), nullptr);
  return Component(icalcomponent_vanew(ICAL_VEVENT_COMPONENT, icalproperty_new_uid(uid.c_str()),
                                       icalproperty_new_dtstamp(stamp),
                                       icalproperty_new_dtstart(floating_time(record)),
                                       icalproperty_new_summary(summary.c_str()), alarm, nullptr));
}

// The calendar's lines before its events and after them, as the library
// writes an empty calendar, so that events can be written one at a time.
std::pair<std::string, std::string> calendar_frame() {
  Component calendar(icalcomponent_vanew(ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
                                         icalproperty_new_prodid("-//ORB//ORB Diary//EN"),
                                         icalproperty_new_calscale("GREGORIAN"), nullptr));
  const std::string text = icalcomponent_as_ical_string(calendar.get());
  const std::size_t end = text.rfind("END:VCALENDAR");
  return {text.substr(0, end), text.substr(end)};
}

// Whether `path` names the diary itself, through a link or another name.
bool is_the_diary(const std::string& path) {
  struct stat file {
  }, diary{};
  return ::stat(path.c_str(), &file) == 0 && ::stat(kDiaryPath, &diary) == 0 &&
         file.st_dev == diary.st_dev && file.st_ino == diary.st_ino;
}

// ------------------------------------------------------------------ import ---

// Why an occurrence or an entry is not imported, in the order the summary
// names them.
enum class Skip { kAlreadyThere, kAllDay, kCancelled, kOutside, kUnknownZone, kNotEvent, kCount };

constexpr std::array<std::pair<const char*, const char*>, static_cast<std::size_t>(Skip::kCount)>
    kSkipWords = {{{"already there", "already there"},
                   {"all-day", "all-day"},
                   {"cancelled", "cancelled"},
                   {"outside the dates", "outside the dates"},
                   {"in an unknown time zone", "in an unknown time zone"},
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

std::string summary_line(long imported, const Tally& tally) {
  std::string line = std::to_string(imported) + " imported";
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

// A failure that leaves the diary untouched: the message and the exit status.
struct ImportFailure {
  std::string message;
  int status;
};

// More records than this from one file is no calendar a diary can hold.
constexpr std::size_t kMaxImported = 100000;
// Steps through one repeat rule before it is given up as endless.
constexpr long kMaxRuleSteps = 2000000;

std::optional<ImportFailure> read_calendar_text(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ImportFailure{std::strerror(errno), 2};
  struct stat info {};
  std::optional<ImportFailure> failure;
  if (::fstat(fd, &info) != 0) {
    failure = ImportFailure{std::strerror(errno), 2};
  } else if (!S_ISREG(info.st_mode)) {
    failure = ImportFailure{"not a plain file", 2};
  } else if (static_cast<std::uint64_t>(info.st_size) > kMaxCalendarBytes) {
    failure = ImportFailure{std::to_string(info.st_size) + " bytes is more than the " +
                                std::to_string(kMaxCalendarBytes) +
                                " an import takes at once; split the file",
                            2};
  }
  if (!failure) {
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t have = 0;
    // The file may grow while it is read; whatever is past the size seen is left.
    while (have < text.size()) {
      const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = ImportFailure{std::strerror(errno), 2};
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    text.resize(have);
  }
  ::close(fd);
  return failure;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool starts_with_nocase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t k = 0; k < start.size(); ++k) {
    if (std::toupper(static_cast<unsigned char>(text[k])) != start[k]) return false;
  }
  return true;
}

bool ends_with_nocase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         starts_with_nocase(text.substr(text.size() - end.size()), end);
}

// Whether a parse error that the library noted costs the import anything:
// a broken component, or a broken time or repeat of an event. Others (an
// empty DESCRIPTION, as some programs write) lose nothing ORB keeps.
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

// The first harmful parse error inside an event or a zone, as the library words it.
std::optional<std::string> first_damage(icalcomponent* calendar) {
  for (const icalcomponent_kind kind : {ICAL_VEVENT_COMPONENT, ICAL_VTIMEZONE_COMPONENT}) {
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, kind); c;
         c = icalcomponent_get_next_component(calendar, kind)) {
      for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
           p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        if (harmful(p)) return icalproperty_get_xlicerror(p);
      }
    }
  }
  return std::nullopt;
}

std::variant<Component, ImportFailure> parse_calendar(const std::string& path) {
  std::string text;
  if (auto failure = read_calendar_text(path, text)) return *failure;
  const std::string_view body = trimmed(text);
  if (!starts_with_nocase(body, "BEGIN:VCALENDAR"))
    return ImportFailure{"not an iCalendar file", 2};
  if (!ends_with_nocase(body, "END:VCALENDAR") || body.find('\0') != std::string_view::npos) {
    return ImportFailure{"damaged: the calendar does not end where the file does", 2};
  }
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  Component calendar(icalparser_parse_string(text.c_str()));
  if (!calendar || icalcomponent_isa(calendar.get()) != ICAL_VCALENDAR_COMPONENT) {
    return ImportFailure{"damaged: not one whole calendar", 2};
  }
  if (const auto damage = first_damage(calendar.get()))
    return ImportFailure{"damaged: " + *damage, 2};
  return calendar;
}

// A time of the file with its zone found: floating, UTC, a zone the file
// defines, or one the system's zone database knows; nothing for a zone
// neither knows.
std::optional<icaltimetype> with_zone(icalcomponent* calendar, icalproperty* property,
                                      icaltimetype time) {
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (!tzid || icaltime_is_utc(time) || time.is_date) return time;
  const char* id = icalparameter_get_tzid(tzid);
  icaltimezone* zone = icalcomponent_get_timezone(calendar, id);
  if (!zone) zone = icaltimezone_get_builtin_timezone(id);
  if (!zone) return std::nullopt;
  time.zone = zone;
  return time;
}

bool sane(icaltimetype t) {
  return calendar_day(t.day, t.month, t.year) &&
         (t.is_date || (real_time(t.hour, t.minute) && t.second >= 0 && t.second <= 60));
}

// One instant for comparing occurrences: floating times as written.
long long instant_of(icaltimetype t) {
  if (!t.zone || t.is_date) {
    return (days_from_civil(t.year, t.month, t.day) * 86400LL) + t.hour * 3600 + t.minute * 60 +
           t.second;
  }
  return static_cast<long long>(icaltime_as_timet_with_zone(t, t.zone));
}

// The wall-clock minute here of an occurrence.
appo local_record(icaltimetype t, const std::string& name) {
  appo record;
  std::memcpy(record.name.data(), name.data(), std::min(name.size(), record.name.size() - 1));
  if (t.zone && !t.is_date) {
    const std::time_t at = icaltime_as_timet_with_zone(t, t.zone);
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
  record.h = static_cast<std::int16_t>(t.is_date ? 0 : t.hour);
  record.m = static_cast<std::int16_t>(t.is_date ? 0 : t.minute);
  return record;
}

bool is_cancelled(icalcomponent* event) {
  icalproperty* status = icalcomponent_get_first_property(event, ICAL_STATUS_PROPERTY);
  return status && icalproperty_get_status(status) == ICAL_STATUS_CANCELLED;
}

// The parts of a file that an import works through.
class Importer {
 public:
  Importer(icalcomponent* calendar, const ImportOptions& options, long first_day, long last_day)
      : calendar_(calendar),
        all_day_(options.all_day),
        first_day_(first_day),
        last_day_(last_day) {}

  std::optional<ImportFailure> run() {
    collect_overrides();
    for (icalcomponent* c = icalcomponent_get_first_component(calendar_, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar_, ICAL_ANY_COMPONENT)) {
      const icalcomponent_kind kind = icalcomponent_isa(c);
      if (kind == ICAL_VTODO_COMPONENT || kind == ICAL_VJOURNAL_COMPONENT ||
          kind == ICAL_VFREEBUSY_COMPONENT) {
        tally.add(Skip::kNotEvent);
      }
      if (kind != ICAL_VEVENT_COMPONENT || is_override(c)) continue;
      if (auto failure = add_event(c)) return failure;
    }
    return std::nullopt;
  }

  std::vector<appo> records;
  Tally tally;

 private:
  static std::string uid_of_event(icalcomponent* event) {
    const char* uid = icalcomponent_get_uid(event);
    return uid ? uid : "";
  }

  // An override of one occurrence of a repeating event of the file.
  bool is_override(icalcomponent* event) const {
    return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) &&
           masters_.contains(uid_of_event(event));
  }

  void collect_overrides() {
    for (icalcomponent* c = icalcomponent_get_first_component(calendar_, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar_, ICAL_VEVENT_COMPONENT)) {
      if (!icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
        masters_.insert(uid_of_event(c));
    }
    for (icalcomponent* c = icalcomponent_get_first_component(calendar_, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar_, ICAL_VEVENT_COMPONENT)) {
      if (is_override(c)) overrides_[uid_of_event(c)].push_back(c);
    }
  }

  std::optional<icaltimetype> start_of(icalcomponent* event) {
    icalproperty* property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!property) return std::nullopt;
    return with_zone(calendar_, property, icalproperty_get_dtstart(property));
  }

  std::optional<ImportFailure> damaged(icalcomponent* event, const char* what) const {
    const char* summary = icalcomponent_get_summary(event);
    return ImportFailure{std::string("damaged: ") + what + " in the event \"" +
                             (summary ? summary : uid_of_event(event).c_str()) + "\"",
                         2};
  }

  // Times listed by `kind` (RDATE, EXDATE), their zones found.
  std::optional<std::vector<icaltimetype>> listed_times(icalcomponent* event,
                                                        icalproperty_kind kind) {
    std::vector<icaltimetype> times;
    for (icalproperty* p = icalcomponent_get_first_property(event, kind); p;
         p = icalcomponent_get_next_property(event, kind)) {
      icaltimetype t = kind == ICAL_EXDATE_PROPERTY ? icalproperty_get_exdate(p)
                                                    : icalproperty_get_rdate(p).time;
      if (kind == ICAL_RDATE_PROPERTY && icaltime_is_null_time(t))
        t = icalproperty_get_rdate(p).period.start;
      const auto zoned = with_zone(calendar_, p, t);
      if (!zoned || !sane(*zoned)) return std::nullopt;
      times.push_back(*zoned);
    }
    return times;
  }

  long day_of(icaltimetype t) const {
    const appo here = local_record(t, "");
    return days_from_civil(here.yy, here.mm, here.dd);
  }

  bool in_range(icaltimetype t) const {
    const long day = day_of(t);
    return day >= first_day_ && day <= last_day_;
  }

  // The starts of every occurrence of the rules of `event` up to the last
  // day, from a little before the first.
  std::optional<ImportFailure> expand_rules(icalcomponent* event, icaltimetype start,
                                            std::vector<icaltimetype>& out) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
      const icalrecurrencetype rule = icalproperty_get_rrule(p);
      if (rule.freq == ICAL_NO_RECURRENCE)
        return damaged(event, "a repeat rule that cannot be read");
      std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> steps(
          icalrecur_iterator_new(rule, start), &icalrecur_iterator_free);
      if (!steps) return damaged(event, "a repeat rule that cannot be followed");
      if (rule.count == 0 && first_day_ - 2 > start_day(start)) {
        icaltimetype jump = start;
        const diary_date from = civil_from_days(first_day_ - 2);
        jump.year = from.yy;
        jump.month = from.mm;
        jump.day = from.dd;
        icalrecur_iterator_set_start(steps.get(), jump);
      }
      long taken = 0;
      for (icaltimetype t = icalrecur_iterator_next(steps.get()); !icaltime_is_null_time(t);
           t = icalrecur_iterator_next(steps.get())) {
        if (start_day(t) > last_day_ + 2) break;
        if (++taken > kMaxRuleSteps) return damaged(event, "a repeat rule that repeats too often");
        t.zone = start.zone;
        // Steps before the first day are passed over unkept: a rule with a
        // count cannot be started later.
        if (start_day(t) >= first_day_ - 2) out.push_back(t);
      }
    }
    return std::nullopt;
  }

  static long start_day(icaltimetype t) { return days_from_civil(t.year, t.month, t.day); }

  std::optional<ImportFailure> add_event(icalcomponent* event) {
    const auto start = start_of(event);
    if (!start) {
      if (!icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY))
        return damaged(event, "no start");
      tally.add(Skip::kUnknownZone);
      return std::nullopt;
    }
    if (!sane(*start)) return damaged(event, "a start that is no real date");
    std::vector<icaltimetype> starts{*start};
    if (auto failure = expand_rules(event, *start, starts)) return failure;
    const auto added = listed_times(event, ICAL_RDATE_PROPERTY);
    const auto excluded = listed_times(event, ICAL_EXDATE_PROPERTY);
    if (!added || !excluded)
      return damaged(event, "a listed date that is no real date or in an unknown zone");
    starts.insert(starts.end(), added->begin(), added->end());
    const bool repeats =
        starts.size() > 1 || icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);

    // One occurrence per instant: the start is often its rule's first step.
    std::map<long long, icaltimetype> occurrences;
    for (const icaltimetype& t : starts) occurrences.emplace(instant_of(t), t);
    for (const icaltimetype& t : *excluded) occurrences.erase(instant_of(t));

    const std::string name = name_of(event);
    const bool cancelled = is_cancelled(event);
    std::vector<std::pair<icaltimetype, icalcomponent*>> moved;
    for (icalcomponent* change : overrides_[uid_of_event(event)]) {
      icalproperty* id = icalcomponent_get_first_property(change, ICAL_RECURRENCEID_PROPERTY);
      const auto replaced = with_zone(calendar_, id, icalproperty_get_recurrenceid(id));
      const auto moved_to = start_of(change);
      if (!replaced || !moved_to) return damaged(change, "a moved occurrence in an unknown zone");
      if (!sane(*replaced) || !sane(*moved_to))
        return damaged(change, "a moved occurrence that is no real date");
      occurrences.erase(instant_of(*replaced));
      moved.emplace_back(*moved_to, change);
    }
    if (!repeats && occurrences.size() == 1 && moved.empty() &&
        !in_range(occurrences.begin()->second)) {
      tally.add(Skip::kOutside);
      return std::nullopt;
    }
    for (const auto& [instant, t] : occurrences) take(t, name, cancelled);
    for (const auto& [t, change] : moved)
      take(t, name_of(change), cancelled || is_cancelled(change));
    if (records.size() > kMaxImported) {
      return ImportFailure{"more than " + std::to_string(kMaxImported) +
                               " occurrences; choose fewer days with --from and --until",
                           2};
    }
    return std::nullopt;
  }

  static std::string name_of(icalcomponent* event) {
    const char* summary = icalcomponent_get_summary(event);
    return utf8_to_cp437(summary ? summary : "", kAppoNameField - 1);
  }

  void take(icaltimetype t, const std::string& name, bool cancelled) {
    if (!in_range(t)) return;
    if (cancelled) return tally.add(Skip::kCancelled);
    if (t.is_date && !all_day_) return tally.add(Skip::kAllDay);
    // One past the most, to tell that there are too many.
    if (records.size() <= kMaxImported) records.push_back(local_record(t, name));
  }

  icalcomponent* calendar_;
  bool all_day_;
  long first_day_, last_day_;
  std::set<std::string> masters_;
  std::map<std::string, std::vector<icalcomponent*>> overrides_;
};

// Drops the records that the diary, or an earlier record of the list,
// already holds: same name, date and minute.
std::optional<ImportFailure> drop_known(std::vector<appo>& records, Tally& tally) {
  std::set<std::string> known;
  std::set<std::string> wanted;
  for (const appo& record : records) wanted.insert(record_key(record));
  appo stored;
  const Failure unreadable = for_each_record(kDiaryPath, [&](RecordBytes bytes) {
    decode_appo(bytes, stored);
    std::string key = record_key(stored);
    if (wanted.contains(key)) known.insert(std::move(key));
  });
  if (unreadable) return ImportFailure{*unreadable, 1};
  std::vector<appo> fresh;
  for (const appo& record : records) {
    if (known.insert(record_key(record)).second) {
      fresh.push_back(record);
    } else {
      tally.add(Skip::kAlreadyThere);
    }
  }
  records = std::move(fresh);
  return std::nullopt;
}

}  // namespace

// A file is replaced whole, keeping its mode and, when the name is a link,
// the link.
int export_ics_command(const std::optional<std::string>& file) {
  if (file && is_the_diary(*file)) {
    complain(*file + ": this is the diary itself; choose another file");
    return 1;
  }
  long left_out = 0;
  const RawProducer calendar = [&left_out](const RawSink& out) {
    const auto [head, tail] = calendar_frame();
    out(head);
    const icaltimetype stamp = icaltime_current_time_with_zone(icaltimezone_get_utc_timezone());
    std::unordered_map<std::uint64_t, unsigned> copies;
    appo record;
    const Failure unreadable = for_each_record(kDiaryPath, [&](RecordBytes bytes) {
      decode_appo(bytes, record);
      if (!real_appointment(record)) {
        ++left_out;
        return;
      }
      const unsigned copy = copies[fnv1a(record_key(record))]++;
      const Component event = make_event(record, uid_of(record, copy), stamp);
      out(icalcomponent_as_ical_string(event.get()));
    });
    out(tail);
    return unreadable;
  };
  if (const Failure error = file ? replace_file_raw(*file, calendar)
                                 : write_raw(STDOUT_FILENO, "standard output", calendar)) {
    complain(*error);
    return 1;
  }
  if (left_out > 0) {
    complain(std::to_string(left_out) + (left_out == 1 ? " appointment" : " appointments") +
             " left out: no real date (such as day 31 of April, month 0 or a two-digit year)");
  }
  return 0;
}

int import_ics_command(const ImportOptions& options) {
  const std::tm now = local_now();
  const long today = days_from_civil(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  const long first = options.from ? day_number(*options.from) : today;
  const diary_date start = civil_from_days(first);
  const long year_on = days_from_civil(start.yy + 1, start.mm, 1) + start.dd - 2;
  const long last = options.until ? day_number(*options.until) : year_on;
  auto parsed = parse_calendar(options.file);
  std::optional<ImportFailure> failure;
  if (auto* unreadable = std::get_if<ImportFailure>(&parsed)) failure = *unreadable;
  std::vector<appo> records;
  Tally tally;
  if (!failure) {
    Importer importer(std::get<Component>(parsed).get(), options, first, last);
    failure = importer.run();
    records = std::move(importer.records);
    tally = importer.tally;
  }
  if (!failure) failure = drop_known(records, tally);
  if (!failure && !records.empty()) {
    if (const Failure error = append_appos(records)) failure = ImportFailure{*error, 1};
  }
  if (failure) {
    const std::string where = failure->status == 2 ? options.file + ": " : "";
    complain(where + failure->message + "; nothing imported");
    return failure->status;
  }
  std::printf("%s\n", summary_line(static_cast<long>(records.size()), tally).c_str());
  return 0;
}

}  // namespace orb
