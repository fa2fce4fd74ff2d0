// Appointments built field by field and their bytes as the program stores
// them, for every suite and tool that puts records into a diary.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/diary.h"
#include "platform/dosfile.h"
#include "toolkit/button.h"

namespace orb::diary_test {

inline appo make_appo(std::string_view name, int dd, int mm, int yy, int h, int m) {
  appo record;
  set_text(record.name, name);
  record.dd = static_cast<std::int16_t>(dd);
  record.mm = static_cast<std::int16_t>(mm);
  record.yy = static_cast<std::int16_t>(yy);
  record.h = static_cast<std::int16_t>(h);
  record.m = static_cast<std::int16_t>(m);
  return record;
}

inline Bytes stored_form(const std::vector<appo>& records) {
  Bytes stored;
  for (const appo& record : records) {
    const Bytes one = dos_encode(encode_appo(record));
    stored.insert(stored.end(), one.begin(), one.end());
  }
  return stored;
}

}  // namespace orb::diary_test
