#include "app/appointments.h"

#include <algorithm>
#include <bit>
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

using Fields = listed_appointments::Fields;
constexpr int kNameBits = listed_appointments::kNameBits;
constexpr std::uint64_t kNameMask = (std::uint64_t{1} << kNameBits) - 1;

// The most appointments one listing holds: a bigger diary, a huge or sparse
// file among them, is refused with that reason instead of taking the
// machine's memory. Their names' places stay within kNameBits.
constexpr std::size_t kMostListed = std::size_t{1} << 22;
static_assert(kMostListed * kAppoNameField < (std::uint64_t{1} << kNameBits));
static_assert(kAppoNameField % 8 == 0);  // a name is unpacked a word at a time

// A record's date and time as one number that sorts as they do: the year,
// its sign bit turned so that it counts from the most negative, above the
// month (4 bits), the day (5), the hour (5) and the minute (6): 36 bits,
// which leave kNameBits for the name. A record with a field wider than its
// bits (a negative one among them) has none.
constexpr std::uint64_t kWide = ~std::uint64_t{0};
std::uint64_t date_code(RecordBytes bytes) {
  const std::uint8_t* at = bytes.data() + kAppoNameField;
  const auto field = [at](int k) { return std::uint64_t{at[k]} | std::uint64_t{at[k + 1]} << 8; };
  const std::uint64_t dd = field(0), mm = field(2), yy = field(4) ^ 0x8000, h = field(6),
                      m = field(8);
  if ((mm >> 4 | dd >> 5 | h >> 5 | m >> 6) != 0) return kWide;
  return yy << 20 | mm << 16 | dd << 11 | h << 6 | m;
}

Fields fields_of(RecordBytes bytes) {
  const diary_date date = date_of(bytes);
  const hm time = time_of(bytes);
  return {date.yy, date.mm, date.dd, time.hrs, time.min};
}

// The length of a record's name: up to its first zero, the field's last
// byte taken for one. Looked for a word at a time, inline: a call for
// every record of a big diary costs more than the search.
std::size_t name_length(RecordBytes bytes) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr bool kLittle = std::endian::native == std::endian::little;
  constexpr std::uint64_t kLastByte = kLittle ? std::uint64_t{0x80} << 56 : 0x80;
  for (std::size_t at = 0; at < kAppoNameField; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    // The top bit of each zero byte, and of no other.
    std::uint64_t zeros = ~(((word & kLow7) + kLow7) | word | kLow7);
    if (at + 8 == kAppoNameField) zeros |= kLastByte;
    if (zeros != 0)
      return at +
             static_cast<std::size_t>(kLittle ? std::countr_zero(zeros) : std::countl_zero(zeros)) /
                 8;
  }
  return kAppoNameField - 1;  // not reached: the last byte counts as a zero
}

// Sorts `keys` by their bits from `low` up to `low + bits` (at most 64),
// keeping the order of equal ones, in as few passes of at most 12 bits as
// they need.
void radix_sort(std::span<std::uint64_t> keys, int low, int bits) {
  if (bits <= 0) return;
  constexpr int kMostDigit = 12;
  const int passes = (bits + kMostDigit - 1) / kMostDigit;
  const int digit_bits = (bits + passes - 1) / passes;
  const std::size_t digits = std::size_t{1} << digit_bits;
  const auto spare_room = big_array<std::uint64_t>(keys.size());
  std::span<std::uint64_t> from = keys, to(spare_room.get(), keys.size());
  std::vector<std::size_t> starts(digits + 1);
  for (int shift = low; shift < low + bits; shift += digit_bits) {
    const auto digit = [shift, digits](std::uint64_t key) {
      return static_cast<std::size_t>(key >> shift) & (digits - 1);
    };
    std::fill(starts.begin(), starts.end(), 0);
    for (const std::uint64_t key : from) ++starts[digit(key) + 1];
    std::partial_sum(starts.begin(), starts.end(), starts.begin());
    for (const std::uint64_t key : from) to[starts[digit(key)]++] = key;
    std::swap(from, to);
  }
  if (from.data() != keys.data()) std::copy(from.begin(), from.end(), keys.begin());
}

// Gathers the listing as the file is read: each name, and its key in the
// order of the file.
struct listing_reader {
  listed_appointments& out;
  std::optional<diary_date> only;
  std::uint64_t place = 0;  // of the next record in the file
  bool too_many = false;
  std::uint64_t codes_differ = 0;  // the bits in which the date codes differ
  std::uint64_t first_code = kWide;
  // The records whose fields no date code holds: their names' places and
  // fields, in the order of the file.
  std::vector<std::pair<std::uint32_t, Fields>> wide;

  void reserve(std::uint64_t records) {
    records = std::min<std::uint64_t>(records, kMostListed);
    out.keys.reserve(records);
    make_room(records * kAppoNameField + 1 + kAppoNameField);
  }

  void make_room(std::size_t room) {
    auto bigger = big_array<std::uint8_t>(room);
    // With the field's bytes written after the last name.
    if (out.names)
      std::memcpy(bigger.get(), out.names.get(),
                  std::min(out.names_room, out.names_size + kAppoNameField));
    out.names = std::move(bigger);
    out.names_room = room;
  }

  void take(RecordBytes bytes) {
    const std::uint64_t at_place = place++;
    if (only && date_of(bytes) != *only) return;
    too_many = too_many || out.keys.size() == kMostListed;
    if (too_many) return;
    // The whole field goes in at once; the next name starts after its length.
    if (out.names_room - out.names_size < 1 + kAppoNameField) make_room(2 * out.names_room + 64);
    const std::size_t at = out.names_size;
    const std::size_t length = name_length(bytes);
    out.names[at] = static_cast<std::uint8_t>(length);
    std::memcpy(out.names.get() + at + 1, bytes.data(), kAppoNameField);
    out.names_size += 1 + length;
    if (out.keys.size() % 64 == 0) out.every_64th.push_back(static_cast<std::uint32_t>(at));
    std::uint64_t code = date_code(bytes);
    if (code == kWide) {
      wide.emplace_back(static_cast<std::uint32_t>(at), fields_of(bytes));
      code = 0;
    } else {
      if (first_code == kWide) first_code = code;
      codes_differ |= code ^ first_code;
    }
    out.keys.push_back(code << kNameBits | at);
    if (only) out.places.push_back(at_place);
  }

  // The keys in the order shown.
  void sort() {
    if (wide.empty()) {
      radix_sort(out.keys, kNameBits, std::bit_width(codes_differ));
    } else {
      sort_with_dates();
    }
  }

  // Where some fields are too wide for a code: every record's fields are
  // sorted whole, and each different date and time gets the next code.
  void sort_with_dates() {
    std::vector<std::pair<Fields, std::uint32_t>> rows;
    rows.reserve(out.keys.size());
    auto next_wide = wide.begin();
    for (const std::uint64_t key : out.keys) {
      const auto name = static_cast<std::uint32_t>(key & kNameMask);
      if (next_wide != wide.end() && next_wide->first == name) {
        rows.emplace_back((next_wide++)->second, name);
      } else {
        rows.emplace_back(listed_appointments::fields_of_code(key >> kNameBits), name);
      }
    }
    std::sort(rows.begin(), rows.end());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (out.dates.empty() || out.dates.back() != rows[k].first)
        out.dates.push_back(rows[k].first);
      out.keys[k] = std::uint64_t{out.dates.size() - 1} << kNameBits | rows[k].second;
    }
  }
};

// Of 8 bytes, those of the first 0..8 kept.
constexpr std::array<std::array<std::uint8_t, 8>, 9> kKeptBytes = [] {
  std::array<std::array<std::uint8_t, 8>, 9> masks{};
  for (std::size_t kept = 0; kept < masks.size(); ++kept)
    for (std::size_t b = 0; b < kept; ++b) masks[kept][b] = 0xFF;
  return masks;
}();

// The name packed at `packed` (its length, then as many bytes as a field
// holds, those after the name left from the next ones) into `field`, with
// zeros after it: a word at a time, by copies whose size is fixed.
void unpack_name(const std::uint8_t* packed, std::array<char, kAppoNameField>& field) {
  const std::size_t length = packed[0];
  for (std::size_t at = 0; at < kAppoNameField; at += 8) {
    std::uint64_t word, kept;
    std::memcpy(&word, packed + 1 + at, 8);
    std::memcpy(&kept, kKeptBytes[std::clamp<std::size_t>(length, at, at + 8) - at].data(), 8);
    word &= kept;
    std::memcpy(field.data() + at, &word, 8);
  }
}

}  // namespace

appo listed_appointments::shown(std::size_t k) const {
  appo record;
  unpack_name(names.get() + name_at(k), record.name);
  const Fields date = fields(k);
  record.yy = date[0];
  record.mm = date[1];
  record.dd = date[2];
  record.h = date[3];
  record.m = date[4];
  return record;
}

std::uint64_t listed_appointments::place(std::size_t k) const {
  const std::size_t at = name_at(k);
  const auto block = static_cast<std::size_t>(
      std::upper_bound(every_64th.begin(), every_64th.end(), at) - every_64th.begin() - 1);
  std::size_t index = block * 64;
  for (std::size_t walk = every_64th[block]; walk < at; walk += 1 + names[walk]) ++index;
  return places.empty() ? index : places[index];
}

Failure list_by_date(std::optional<diary_date> only, listed_appointments& out) {
  out = {};
  // Taken before reading, so that a write while it reads counts as a change.
  out.stamp = file_stamp(kDiaryPath);
  listing_reader reader{out, only, 0, false, 0, kWide, {}};
  reader.reserve(only ? 0 : out.stamp.size / kAppoBytes);
  if (Failure error =
          for_each_record_ahead(kDiaryPath, [&reader](RecordBytes bytes) { reader.take(bytes); })) {
    out = {};
    return error;
  }
  if (reader.too_many) {
    out = {};
    return "too many appointments to list (more than " + std::to_string(kMostListed) + ")";
  }
  reader.sort();
  return std::nullopt;
}

namespace {

// Two records that a listing shows alike.
bool shown_alike(const appo& a, const appo& b) {
  return text_of(a.name) == text_of(b.name) && a.dd == b.dd && a.mm == b.mm && a.yy == b.yy &&
         a.h == b.h && a.m == b.m;
}

}  // namespace

Failure change_diary(std::uint64_t place, const std::optional<appo>& old,
                     std::span<const std::uint8_t> put, const FileStamp& read, Bytes& removed) {
  const auto same = [&old](RecordBlock record) {
    return shown_alike(decode_appo(RecordBytes(record.data(), kAppoBytes)), *old);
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
