// ORB in a web page. Besides the program's entry, the page's file buttons
// call the two checks below before they replace a stored file, and its
// alarm notification asks for the names of the appointments that ring.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "app/appointments.h"
#include "app/codepage.h"
#include "app/settings.h"
#include "app/shell.h"
#include "platform/dosfile.h"
#include "platform/host.h"
#include "platform/host_web.h"

namespace {

// The name ends within its field (looked for in the stored bytes, since a
// decoded record always ends its name), and the day and time can be.
bool plausible(orb::RecordBytes bytes) {
  const auto name_end = bytes.begin() + orb::kAppoNameField;
  if (std::find(bytes.begin(), name_end, 0) == name_end) return false;
  const orb::appo record = orb::decode_appo(bytes);
  return orb::validate_date(record.dd, record.mm, record.yy) == 0 &&
         orb::real_time(record.h, record.m);
}

}  // namespace

extern "C" {

// The number of appointments in the stored bytes of a diary file, or -1 when
// they are not one: a record whose name has no end or whose date or time
// cannot be, or bytes that hold no whole record at all.
ORB_PAGE_CALL int orb_web_check_diary(const std::uint8_t* stored, int size) {
  if (size < 0) return -1;
  const orb::Bytes data = orb::dos_decode(std::span(stored, static_cast<std::size_t>(size)));
  if (!data.empty() && data.size() < orb::kAppoBytes) return -1;
  int count = 0;
  bool sound = true;
  orb::for_each_in(data, [&](orb::RecordBytes bytes) {
    sound = sound && plausible(bytes);
    ++count;
  });
  return sound ? count : -1;
}

// 1 when the stored bytes are a settings file that ORB accepts, else 0.
ORB_PAGE_CALL int orb_web_check_settings(const std::uint8_t* stored, int size) {
  if (size < 0) return 0;
  const orb::Bytes data = orb::dos_decode(std::span(stored, static_cast<std::size_t>(size)));
  return orb::checked_record(data).has_value() ? 1 : 0;
}

// The names of the appointments at the alarm's minute on its day, in UTF-8,
// one a line; empty when there is no alarm or the diary cannot be read (the
// notification then says only that an appointment is due). Valid until the
// next call.
ORB_PAGE_CALL const char* orb_web_alarm_names() {
  static std::string names;
  names.clear();
  if (orb::alarm_time == orb::kNoAlarmTime) return names.c_str();
  const orb::Failure unread = orb::for_each_appointment_at(
      orb::the_alarm.day, orb::alarm_time, [](const orb::appo& record) {
        if (!names.empty()) names += '\n';
        names += orb::cp437_to_utf8(orb::text_of(record.name));
      });
  if (unread) names.clear();
  return names.c_str();
}

}  // extern "C"

// A page is never closed from inside: the tab just goes, and every change
// is saved as it is made.
int main() {
  const auto web = orb::make_web_host();
  orb::set_host(web.get());
  return orb::orb_main();
}
