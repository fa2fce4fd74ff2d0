#include "app/appointments.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "platform/arith.h"

namespace orb {

alarm_state the_alarm;

// ------------------------------------------------------------ the record ---

AppoBytes encode_appo(const appo& record) {
  AppoBytes bytes{};
  std::memcpy(bytes.data(), record.name.data(), kAppoNameField);
  // The name's terminating zero always stands within the field; the fields
  // follow it.
  bytes[kAppoNameField - 1] = 0;
  std::uint8_t* fields = bytes.data() + kAppoNameField;
  put_int16(fields + 0, record.dd);
  put_int16(fields + 2, record.mm);
  put_int16(fields + 4, record.yy);
  put_int16(fields + 6, record.h);
  put_int16(fields + 8, record.m);
  return bytes;
}

appo decode_appo(RecordBytes bytes) {
  appo record;
  decode_appo(bytes, record);
  return record;
}

void decode_appo(RecordBytes bytes, appo& record) {
  std::memcpy(record.name.data(), bytes.data(), kAppoNameField);
  record.name.back() = 0;
  const diary_date date = date_of(bytes);
  const hm time = time_of(bytes);
  record.dd = date.dd;
  record.mm = date.mm;
  record.yy = date.yy;
  record.h = time.hrs;
  record.m = time.min;
}

// ------------------------------------------------------------- dates ---

namespace {

bool leap(int year, leap_years rule) {
  if (rule == leap_years::every_fourth) return year % 4 == 0;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

int month_length(int year, int month, leap_years rule) {
  constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int valid = std::clamp(month, 1, 12);
  return valid == 2 && leap(year, rule) ? 29 : kLengths[static_cast<std::size_t>(valid - 1)];
}

int validate_date(int day, int month, int year, leap_years rule) {
  if (year < 1 || month < 1 || day < 1 || month > 12) return -1;
  return day <= month_length(year, month, rule) ? 0 : -1;
}

bool real_time(int hour, int minute) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60;
}

bool real_appointment(const appo& record) {
  return record.yy >= 1000 && record.yy <= 9999 &&
         validate_date(record.dd, record.mm, record.yy, leap_years::gregorian) == 0 &&
         real_time(record.h, record.m);
}

diary_date tomorrow(diary_date day) {
  if (day.dd < month_length(day.yy, day.mm)) return {to16(day.dd + 1), day.mm, day.yy};
  if (day.mm < 12) return {1, to16(day.mm + 1), day.yy};
  return {1, 1, to16(day.yy + 1)};
}

diary_date today() {
  dos_date now;
  getdate(&now);
  return {to16(now.da_day), to16(now.da_mon), to16(now.da_year)};
}

bool not_before(diary_date date, diary_date day) {
  if (date.yy != day.yy) return date.yy > day.yy;
  if (date.mm != day.mm) return date.mm > day.mm;
  return date.dd >= day.dd;
}

// Counted in eras of 400 years (146,097 days), each from 1 March, so that
// the leap day falls at the end of a counted year.
long days_from_civil(int year, int month, int day) {
  const int y = year - (month <= 2);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153L * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

diary_date civil_from_days(long days) {
  const long z = days + 719468;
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

// ------------------------------------------------------------- the file ---

Failure for_each_block(const std::string& path, const BlockSink& sink, ScanTotals* totals) {
  return read_records(path, kAppoBytes, sink, totals);
}

Failure append_appos(std::span<const appo> records) {
  Bytes decoded;
  decoded.reserve(records.size() * kAppoBytes);
  for (const appo& record : records) {
    const AppoBytes bytes = encode_appo(record);
    decoded.insert(decoded.end(), bytes.begin(), bytes.end());
  }
  return append_records(kDiaryPath, kAppoBytes, decoded);
}

Failure append_appo(const appo& record) { return append_appos({&record, 1}); }

Failure pack_diary(diary_date day) {
  return filter_records(kDiaryPath, kAppoBytes, [day](RecordBlock record) {
    return not_before(date_of(RecordBytes(record.data(), kAppoBytes)), day);
  });
}

Failure delete_diary() { return remove_file(kDiaryPath); }

namespace {

// The five fields of a record in the order that sorts them.
std::array<std::int16_t, 5> sort_fields(const appo& record) {
  return {record.yy, record.mm, record.dd, record.h, record.m};
}

// Sorts `keys` by their bits from `low` up to `low + bits` (at most 64),
// keeping the order of equal ones: a pass of 11 bits at a time.
void radix_sort(std::vector<std::uint64_t>& keys, int low, int bits) {
  constexpr int kDigit = 11;
  std::vector<std::uint64_t> spare(keys.size());
  for (int shift = low; shift < low + bits; shift += kDigit) {
    std::array<std::size_t, (1U << kDigit) + 1> starts{};
    const auto digit = [shift](std::uint64_t key) {
      return static_cast<std::size_t>(key >> shift) & ((1U << kDigit) - 1);
    };
    for (const std::uint64_t key : keys) ++starts[digit(key) + 1];
    for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
    for (const std::uint64_t key : keys) spare[starts[digit(key)]++] = key;
    keys.swap(spare);
  }
}

// The order shown of `records`: their indices sorted by the five fields.
// Each field is counted from its smallest value in as few bits as its
// values need, so that a record's place in the order is one number above
// its index; fields that need more than 32 bits together are compared in
// turn.
std::vector<std::uint32_t> date_order(const std::vector<appo>& records) {
  std::array<int, 5> least, most;
  least.fill(INT16_MAX);
  most.fill(INT16_MIN);
  for (const appo& record : records) {
    const auto fields = sort_fields(record);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      least[f] = std::min<int>(least[f], fields[f]);
      most[f] = std::max<int>(most[f], fields[f]);
    }
  }
  std::array<int, 5> widths{};
  int bits = 0;
  for (std::size_t f = 0; f < widths.size(); ++f) {
    widths[f] = most[f] > least[f] ? std::bit_width(static_cast<unsigned>(most[f] - least[f])) : 0;
    bits += widths[f];
  }
  std::vector<std::uint32_t> order(records.size());
  if (bits <= 32) {
    std::vector<std::uint64_t> keys(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
      const auto fields = sort_fields(records[k]);
      std::uint64_t packed = 0;
      for (std::size_t f = 0; f < fields.size(); ++f)
        packed = packed << widths[f] | static_cast<std::uint64_t>(fields[f] - least[f]);
      keys[k] = packed << 32 | k;
    }
    radix_sort(keys, 32, bits);
    for (std::size_t k = 0; k < keys.size(); ++k) order[k] = static_cast<std::uint32_t>(keys[k]);
  } else {
    std::iota(order.begin(), order.end(), 0U);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return sort_fields(records[a]) < sort_fields(records[b]);
    });
  }
  return order;
}

}  // namespace

namespace {

// The most appointments one listing holds (about 200 MB of them): a bigger
// diary, a huge or sparse file among them, is refused with that reason
// instead of taking the machine's memory. The order's 32-bit indices stay
// far within reach.
constexpr std::size_t kMostListed = std::size_t{1} << 22;

}  // namespace

Failure list_by_date(std::optional<diary_date> only, listed_appointments& out) {
  out = {};
  // Taken before reading, so that a write while it reads counts as a change.
  out.stamp = file_stamp(kDiaryPath);
  if (!only) out.records.reserve(std::min<std::uint64_t>(out.stamp.size / kAppoBytes, kMostListed));
  std::uint64_t place = 0;
  bool too_many = false;
  if (Failure error = for_each_record(kDiaryPath, [&](RecordBytes bytes) {
        if (!only || date_of(bytes) == *only) {
          too_many = too_many || out.records.size() == kMostListed;
          if (too_many) return;
          decode_appo(bytes, out.records.emplace_back());
          if (only) out.places.push_back(place);
        }
        ++place;
      })) {
    return error;
  }
  if (too_many) {
    out = {};
    return "too many appointments to list (more than " + std::to_string(kMostListed) + ")";
  }
  out.order = date_order(out.records);
  return std::nullopt;
}

Failure change_diary(std::uint64_t place, const std::optional<appo>& old,
                     std::span<const std::uint8_t> put, const FileStamp& read, Bytes& removed) {
  const auto same = [&old](RecordBlock record) {
    return decode_appo(RecordBytes(record.data(), kAppoBytes)) == *old;
  };
  return splice_records(kDiaryPath, kAppoBytes, place, old ? 1 : 0, same, put, read, removed);
}

Failure rewrite_diary(const std::function<bool(const appo&)>& drop, std::span<const appo> add,
                      const FileStamp& read) {
  Bytes added;
  added.reserve(add.size() * kAppoBytes);
  for (const appo& record : add) {
    const AppoBytes bytes = encode_appo(record);
    added.insert(added.end(), bytes.begin(), bytes.end());
  }
  appo record;
  const auto keep = [&](RecordBlock bytes) {
    decode_appo(RecordBytes(bytes.data(), kAppoBytes), record);
    return !drop(record);
  };
  return rewrite_records(kDiaryPath, kAppoBytes, keep, added, read);
}

// ------------------------------------------------------------ the alarm ---

namespace {

// The minute after the current one.
hm next_minute() {
  dos_time now;
  gettime(&now);
  return {to16(now.ti_hour), to16(now.ti_min + 1)};
}

hm minute_after(hm at) { return {at.hrs, to16(at.min + 1)}; }

// Counts the appointments of `day` and arms the earliest of them at `from`
// or later, on that day.
int arm_on(diary_date day, hm from) {
  // Taken before reading, so that a write while it reads is seen next time.
  the_alarm.stamp = file_stamp(kDiaryPath);
  the_alarm.from = from;
  hm candidate = kNoAlarmTime;
  int count = 0;
  the_alarm.unread = for_each_record(kDiaryPath, [&](RecordBytes bytes) {
    if (date_of(bytes) != day) return;
    ++count;
    const hm at = time_of(bytes);
    if (earlier(at, candidate) && !earlier(at, from)) candidate = at;
  });
  // A diary read in part is not taken for the whole one: what it would ring
  // is not known.
  if (the_alarm.unread) {
    count = 0;
    candidate = kNoAlarmTime;
  }
  the_alarm.time = candidate;
  the_alarm.day = day;
  return count;
}

}  // namespace

int getapps() { return getapps(next_minute()); }

int getapps(hm from) { return arm_on(today(), from); }

int rearm_alarm(hm from) {
  const diary_date day = today();
  // A new day arms from midnight, so that none of its first minutes is
  // skipped; a clock set back to an earlier day arms from `from`.
  if (day != the_alarm.day) return getapps(not_before(day, the_alarm.day) ? hm{0, 0} : from);
  // Never earlier than the last choice began: an alarm that rang stays rung.
  if (earlier(from, the_alarm.from)) from = the_alarm.from;
  return getapps(earlier(the_alarm.time, from) ? the_alarm.time : from);
}

int rearm_alarm() { return rearm_alarm(next_minute()); }

bool diary_changed_since_armed() { return file_stamp(kDiaryPath) != the_alarm.stamp; }

namespace {

// An alarm armed on an earlier day that never rang: its minute passed while
// the main screen's clock did not run across midnight (another screen open).
bool earlier_days_alarm_missed() {
  const diary_date day = today();
  return the_alarm.day != day && not_before(day, the_alarm.day) && the_alarm.time.hrs < 24;
}

}  // namespace

bool alarm_due(const dos_time& now) {
  if (earlier_days_alarm_missed()) return true;
  const hm minute{to16(now.ti_hour), to16(now.ti_min)};
  if (the_alarm.day != today() || diary_changed_since_armed()) rearm_alarm(minute);
  return !earlier(minute, the_alarm.time);
}

void alarm_rang() {
  const hm rung = the_alarm.time;
  the_alarm.time = kNoAlarmTime;
  // The alarms of its day whose minutes passed while it could not ring
  // (another screen was open) ring next, late, one after another.
  if (rung.hrs < 24) arm_on(the_alarm.day, minute_after(rung));
  if (the_alarm.time == kNoAlarmTime) rearm_alarm();
}

Failure for_each_appointment_at(diary_date day, hm minute,
                                const std::function<void(const appo&)>& on_appointment) {
  return for_each_record(kDiaryPath, [&](RecordBytes bytes) {
    if (date_of(bytes) == day && time_of(bytes) == minute) on_appointment(decode_appo(bytes));
  });
}

void (*on_window_rings)(bool rings) = nullptr;

void window_rings(bool rings) {
  if (on_window_rings != nullptr) on_window_rings(rings);
}

void (*on_diary_saved)() = nullptr;
Failure (*on_sync_failure)() = nullptr;

void diary_saved() {
  if (on_diary_saved != nullptr) on_diary_saved();
}

Failure sync_failure() {
  if (on_sync_failure != nullptr) return on_sync_failure();
  return std::nullopt;
}

}  // namespace orb
