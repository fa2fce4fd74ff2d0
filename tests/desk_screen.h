// Helpers for the desk tool suites (their screen opens with open_screen()):
// pixel checks of text boxes and console cells against a fresh rendering of
// the text expected there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "tests/fresh_start.h"
#include "toolkit/winclass.h"

namespace orb::desk_test {

inline int pixel(const Framebuffer& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

// The tones in the speaker log as (Hz, milliseconds) pairs.
inline std::vector<std::pair<int, int>> tones(const std::vector<SpeakerChange>& log) {
  std::vector<std::pair<int, int>> out;
  for (std::size_t k = 0; k + 1 < log.size(); ++k)
    if (log[k].hz != 0)
      out.emplace_back(log[k].hz, static_cast<int>(log[k + 1].at_ms - log[k].at_ms));
  return out;
}

// A black box with text drawn from (text_x, text_y), as the clock and the
// calculator display draw theirs.
struct text_box {
  int x, y, width, height, text_x, text_y;
};

// The calculator's keypad labels, row by row, and its display.
inline constexpr std::string_view kCalculatorGrid = "789/456X123-0.=+";
inline constexpr text_box kCalculatorDisplay{200, 100, 240, 30, 210, 110};

// Puts `shot` on the live screen, draws `text` into `box` in `colour` and the
// body-line font, and compares the box and a margin for overhanging strokes
// with `shot`. Also demands that the text left some pixels in the box, so
// that two empty boxes do not pass.
inline ::testing::AssertionResult box_shows(const Framebuffer& shot, const text_box& box,
                                            std::string_view text, int colour) {
  const int bottom = box.y + box.height + 10,
            right = std::min(box.x + box.width + 120, kScreenWidth);
  for (int y = box.y; y < bottom; ++y)
    for (int x = box.x; x < right; ++x) putpixel(x, y, pixel(shot, x, y));
  setcolor(colour);
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  drwrct(box.x, box.y, box.width, box.height, BLACK);
  outtextxy(box.text_x, box.text_y, text);
  int inked = 0;
  for (int y = box.y; y < bottom; ++y) {
    for (int x = box.x; x < right; ++x) {
      if (pixel(shot, x, y) != getpixel(x, y)) {
        return ::testing::AssertionFailure()
               << "box differs from \"" << text << "\" at (" << x << ", " << y << ")";
      }
      if (y < box.y + box.height && x < box.x + box.width && getpixel(x, y) == colour) ++inked;
    }
  }
  if (inked == 0) return ::testing::AssertionFailure() << "\"" << text << "\" drew nothing";
  return ::testing::AssertionSuccess();
}

// Compares the console cells from (col, row) in `shot` with `text` written
// alone on a cleared screen; the cell before and the cell after must hold no
// console text either. The background under the cells must not have the
// console text colour.
inline ::testing::AssertionResult cells_show(const Framebuffer& shot, int col, int row,
                                             std::string_view text) {
  cleardevice();
  gotoxy(col, row);
  cputs(text);
  const int left = 8 * (col - 2), right = 8 * (col + static_cast<int>(text.size()));
  int ink = -1;
  for (int y = 16 * (row - 1); y < 16 * row && ink < 0; ++y)
    for (int x = left; x < right && ink < 0; ++x)
      if (getpixel(x, y) != BLACK) ink = getpixel(x, y);
  if (ink < 0) return ::testing::AssertionFailure() << "\"" << text << "\" drew nothing";
  for (int y = 16 * (row - 1); y < 16 * row; ++y) {
    for (int x = std::max(left, 0); x < std::min(right, kScreenWidth); ++x) {
      if ((pixel(shot, x, y) == ink) != (getpixel(x, y) == ink)) {
        return ::testing::AssertionFailure()
               << "cells differ from \"" << text << "\" at (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace orb::desk_test
