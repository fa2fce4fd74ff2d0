// Helpers for the diary suites: each test runs in a fresh temporary folder
// on a fresh headless host, with records written and read as bytes.
#pragma once

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/diary.h"
#include "app/settings.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "tests/diary_records.h"
#include "tests/fresh_start.h"
#include "tests/scratch_folder.h"
#include "toolkit/winclass.h"

namespace orb::diary_test {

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
  // A file that cannot be read gives what was read before the failure:
  // the tests of such files look at the reason where it matters.
  (void)for_each_record(path, [&](RecordBytes bytes) { records.push_back(decode_appo(bytes)); });
  return records;
}

// The region of `window` in `shot` equals a fresh rendering of it. A window
// widened by a long line may reach past the screen's edge.
inline ::testing::AssertionResult shows(const Framebuffer& shot, win& window) {
  window.setwait(0);
  window.draw();
  for (int y = std::max<int>(window.y1, 0); y <= std::min<int>(window.y2, kScreenHeight - 1); ++y) {
    for (int x = std::max<int>(window.x1, 0); x <= std::min<int>(window.x2, kScreenWidth - 1);
         ++x) {
      const int seen =
          shot[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
      if (seen != getpixel(x, y)) {
        return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The names in the current folder, in order.
inline std::vector<std::string> folder_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh scratch folder as the current directory, a fresh headless host
// at 10:00 on 5 August 2002 and the screen open.
class DiaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<ScratchFolder>("orb-diary");
    at(kTestMorning);
  }

  void TearDown() override { folder.reset(); }

  // Moves the test into a fresh folder on a file system that keeps user
  // attributes, where the memory one does not (before Linux 6.6); false
  // where there is none.
  bool use_folder_keeping_attributes() {
    if (keeps_attributes()) return true;
    folder.reset();
    folder = std::make_unique<ScratchFolder>("orb-diary", std::filesystem::temp_directory_path());
    return keeps_attributes();
  }

  static bool keeps_attributes() {
    constexpr const char* kProbe = ".attribute-probe";
    std::ofstream{kProbe};
    const bool kept = setxattr(kProbe, "user.probe", "1", 1, 0) == 0;
    std::filesystem::remove(kProbe);
    return kept;
  }

  // The full path of `name` in the test's folder.
  std::string here(std::string_view name = kDiaryPath) const { return folder->file(name); }

  // A fresh start whose wall clock starts at `time`, with the screen open.
  HeadlessHost& at(const LocalTime& time) {
    host = &open_screen(time);
    return *host;
  }

  std::unique_ptr<ScratchFolder> folder;
  HeadlessHost* host = nullptr;
};

}  // namespace orb::diary_test
