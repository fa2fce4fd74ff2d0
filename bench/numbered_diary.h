// A made-up diary for the benchmarks: appointment k has a name of its own
// and a date and time spread over the days, months, years and hours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/diary.h"
#include "toolkit/button.h"

namespace orb {

inline appo numbered(std::int64_t k) {
  appo record;
  set_text(record.name, "Appointment number " + std::to_string(k));
  record.dd = static_cast<std::int16_t>(1 + k % 28);
  record.mm = static_cast<std::int16_t>(1 + k / 28 % 12);
  record.yy = static_cast<std::int16_t>(2002 + k % 2);
  record.h = static_cast<std::int16_t>(k % 24);
  record.m = static_cast<std::int16_t>(k % 60);
  return record;
}

// Writes appointments 0 to records - 1 to `path`, stored as ORB.DAT holds them.
inline void write_numbered_diary(const std::filesystem::path& path, std::int64_t records) {
  std::ofstream out(path, std::ios::binary);
  for (std::int64_t k = 0; k < records; ++k) {
    const Bytes one = dos_encode(encode_appo(numbered(k)));
    out.write(reinterpret_cast<const char*>(one.data()), static_cast<std::streamsize>(one.size()));
  }
}

}  // namespace orb
