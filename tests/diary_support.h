// Helpers for the diary suites: each test runs in a fresh temporary folder
// on a fresh headless host, with records written and read as bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/diary.h"
#include "app/settings.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"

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

inline Bytes file_bytes(const std::string& path = kDiaryPath) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const Bytes& bytes, const std::string& path = kDiaryPath) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void write_records(const std::vector<appo>& records) { write_bytes(stored_form(records)); }

inline std::vector<appo> read_back(const std::string& path = kDiaryPath) {
  std::vector<appo> records;
  for_each_record(path, [&](RecordBytes bytes) { records.push_back(decode_appo(bytes)); });
  return records;
}

// A fresh temporary folder as the current directory, a fresh headless host
// at 10:00 on 5 August 2002 and the screen open.
class DiaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orb-diary-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    at({2002, 8, 5, 10, 0, 0, 0});
  }

  void TearDown() override {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }

  // A fresh host whose wall clock starts at `time`.
  HeadlessHost& at(const LocalTime& time) {
    host = &use_headless_host();
    host->set_local_time(time);
    ini = opts{};
    int gd = DETECT, gm = 0;
    initgraph(gd, gm, "");
    alarm_time = kNoAlarmTime;
    return *host;
  }

  std::filesystem::path folder, previous;
  HeadlessHost* host = nullptr;
};

}  // namespace orb::diary_test
