// Shared by the settings suites: a fresh folder and screen for every test,
// raw file access, and a check of a window's body line against a fresh
// rendering of the text expected there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "tests/fresh_start.h"
#include "tests/scratch_folder.h"
#include "toolkit/winclass.h"

namespace orb::settings_test {

using Raw = std::vector<std::uint8_t>;

inline Raw read_raw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Raw(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_raw(const std::string& path, const Raw& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline opts record(std::string_view name, std::int16_t flag, std::int16_t theme) {
  opts r;
  r.start_graphic = r.end_graphic = r.rtc = flag;
  std::copy(name.begin(), name.end(), r.name.begin());
  r.theme = theme;
  r.crc = name_checksum(name);
  return r;
}

inline Raw encoded(const opts& r) {
  const auto bytes = encode_opts(r);
  return Raw(bytes.begin(), bytes.end());
}

inline int pixel(const Framebuffer& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

// Body line `n` of the window whose body runs from x1 to x2 with its top at
// y1, as it stands in `shot`, against `text` drawn alone in the body font on
// the body colour. Draws on the live screen.
inline ::testing::AssertionResult line_shows(const Framebuffer& shot, int x1, int y1, int x2, int n,
                                             std::string_view text, int body = LIGHTBLUE) {
  // A line's strokes stand in rows top+5 to top+16, clear of its neighbours'.
  const int top = y1 + 15 + 13 * (n - 1), first_row = top + 4, end_row = top + 17;
  setcolor(body);
  win::drwrct(x1 + 1, first_row, x2 - x1 - 2, end_row - first_row, body);
  setcolor(WHITE);
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  outtextxy(x1 + 10, top, text);
  int inked = 0;
  for (int y = first_row; y < end_row; ++y) {
    for (int x = x1 + 1; x < x2; ++x) {
      if (pixel(shot, x, y) != getpixel(x, y)) {
        return ::testing::AssertionFailure()
               << "line " << n << " differs from \"" << text << "\" at (" << x << ", " << y << ")";
      }
      if (getpixel(x, y) == WHITE) ++inked;
    }
  }
  if (inked == 0 && !text.empty())
    return ::testing::AssertionFailure() << "\"" << text << "\" drew nothing";
  return ::testing::AssertionSuccess();
}

// Every test in a folder of its own, with a fresh host, screen and `ini`.
class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<ScratchFolder>("orb-settings");
    fresh_run();
  }

  void TearDown() override { folder_.reset(); }

  // The full path of `name` in the test's folder.
  std::string here(std::string_view name) const { return folder_->file(name); }

  // A new run of the program: host, screen and `ini` as at start.
  HeadlessHost& fresh_run() {
    host_ = &open_screen();
    return *host_;
  }

  HeadlessHost& h() { return *host_; }

  // Runs `check` a few polls after the input before it, once the program
  // has taken that input and drawn what follows: the host hands over an
  // input at one poll and runs the next step at a later one.
  void settled(std::function<void()> check) { h().wait(5).then(std::move(check)); }

  // Records the screen once the input before it has been taken.
  void snap(std::vector<Framebuffer>& shots) {
    settled([&shots] { shots.push_back(screen()); });
  }

 private:
  HeadlessHost* host_ = nullptr;
  std::unique_ptr<ScratchFolder> folder_;
};

}  // namespace orb::settings_test
