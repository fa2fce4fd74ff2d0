#include "platform/fonts.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <numeric>
#include <string>
#include <utility>

#include "platform/arith.h"
#include "platform/framebuffer.h"

extern const unsigned char orb_asset_hershey_small[];
extern const std::size_t orb_asset_hershey_small_size;
extern const unsigned char orb_asset_hershey_triplex[];
extern const std::size_t orb_asset_hershey_triplex_size;
extern const unsigned char orb_asset_hershey_gothic[];
extern const std::size_t orb_asset_hershey_gothic_size;
extern const unsigned char orb_asset_console_font_8x16[];
extern const std::size_t orb_asset_console_font_8x16_size;

namespace orb::fonts {

namespace {

// In the Hershey files capitals run from y -12 to the baseline at 9 and
// descenders to 16; brackets reach from -16 to 16.
constexpr int kHersheyCapTop = -12;
constexpr int kHersheyBaseline = 9;
constexpr int kHersheyDescender = 16;
constexpr int kMissingBearing = 3;

// Where each face puts the top of its cell, and its pixels per unit at size
// 4 (x and y). Calibrated against the layouts the program fixes:
// - small: capitals 3 pixels below the cell top at size 4 and 4.8 pixels
//   high; at the button labels' 5/4 width about 6.3 pixels a character of
//   the program's mixed-case labels (it reckons 7), so that 12 characters
//   such as "Change Theme" stay on an 84-pixel face; body lines at size 6
//   13 pixels apart keep a free row between one line's descenders and the
//   next line's capitals (brackets and bars are squeezed to the capital
//   height for this); a title at size 5 stays inside its 15-pixel bar; a
//   label at 2/1 or 9/4 height drawn 12 or 15 pixels above the button
//   centre stays on its face.
// - triplex: the classic 21-pixel capitals 10 pixels below the cell top;
//   "WELCOME TO" at size 7 at y 100 ends above y 170 and within the screen.
// - gothic: smaller, so that "V . A . D" at size 10 from x 50 fits the
//   screen.
struct FaceMetrics {
  int cell_top;
  Ratio x, y;
};

constexpr FaceMetrics kSmall{-25, {11, 40}, {23, 100}};
// The small font's blank is as wide as a letter (Hershey's 16 units would
// put a title's two leading blanks onto the title bar's left box).
constexpr int kSmallSpace = 19;
constexpr FaceMetrics kTriplex{-22, {1, 1}, {1, 1}};
constexpr FaceMetrics kGothic{-22, {18, 25}, {18, 25}};

const FaceMetrics& metrics(Face face) {
  switch (face) {
    case Face::Triplex:
      return kTriplex;
    case Face::Gothic:
      return kGothic;
    case Face::Small:
      break;
  }
  return kSmall;
}

// Magnification of sizes 1..10 relative to size 4.
constexpr std::array<Ratio, 10> kMagnification = {
    {{3, 5}, {2, 3}, {3, 4}, {1, 1}, {4, 3}, {5, 3}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}};

std::string_view asset_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Reads the .jhf format: per glyph a 5-column number, a 3-column count of
// coordinate pairs, then the pairs as characters offset from 'R' (the first
// pair is the left and right edge, " R" lifts the pen). Long glyphs may be
// wrapped over several lines.
class JhfReader {
 public:
  explicit JhfReader(std::string_view text) : text_(text) {}

  bool at_end() {
    skip_newlines();
    return pos_ >= text_.size();
  }

  // Reads `n` characters of a field, skipping line breaks inside it.
  std::string take(std::size_t n) {
    std::string out;
    while (out.size() < n && pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
  }

  void skip_newlines() {
    while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

int to_int(const std::string& field) {
  int value = 0;
  for (const char c : field)
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  return value;
}

}  // namespace

StrokeFont::StrokeFont(std::string_view jhf, int cell_top, int cap_limit, int space_advance)
    : cell_top_(cell_top) {
  cell_height_ = kHersheyBaseline - cell_top;
  baseline_ = kHersheyBaseline - cell_top;
  descent_ = kHersheyDescender - kHersheyBaseline;
  JhfReader in(jhf);
  for (int code = 32; code < 128 && !in.at_end(); ++code) {
    in.take(5);  // glyph number, unused
    const int pairs = to_int(in.take(3));
    const std::string data = in.take(static_cast<std::size_t>(pairs) * 2);
    if (data.size() < 2) continue;
    int left = data[0] - 'R';
    int right = data[1] - 'R';
    // The glyph's strokes as Hershey points.
    std::vector<std::vector<std::pair<int, int>>> strokes(1);
    int top = kHersheyBaseline;
    int ink_left = 1000, ink_right = -1000;
    for (std::size_t i = 2; i + 1 < data.size(); i += 2) {
      if (data[i] == ' ' && data[i + 1] == 'R') {
        strokes.emplace_back();
        continue;
      }
      const int x = data[i] - 'R', y = data[i + 1] - 'R';
      strokes.back().emplace_back(x, y);
      top = std::min(top, y);
      ink_left = std::min(ink_left, x);
      ink_right = std::max(ink_right, x);
    }
    // A glyph without width in its file (triplex 'J') gets its ink and a
    // narrow margin on each side.
    if (right <= left && ink_left <= ink_right) {
      left = ink_left - kMissingBearing;
      right = ink_right + kMissingBearing;
    }
    // Glyphs reaching well above `cap_limit` are squeezed towards the
    // baseline to end there (the descender shrinks alike).
    auto place_y = [&](int y) {
      if (top >= cap_limit - 1) return y - cell_top;  // the dots of i and j may stay
      const std::int64_t span = kHersheyBaseline - top;
      const std::int64_t scaled =
          floor_div(2 * (y - kHersheyBaseline) * (kHersheyBaseline - cap_limit) + span, 2 * span);
      const int squeezed = kHersheyBaseline + static_cast<int>(scaled);
      return squeezed - cell_top;
    };
    Glyph& g = glyphs_[static_cast<std::size_t>(code)];
    g.first = static_cast<std::uint32_t>(segments_.size());
    g.advance = static_cast<std::int16_t>(right - left);
    for (const auto& stroke : strokes) {
      if (stroke.size() == 1) {
        add_segment(stroke[0].first - left, place_y(stroke[0].second), stroke[0].first - left,
                    place_y(stroke[0].second));
      }
      for (std::size_t k = 1; k < stroke.size(); ++k) {
        add_segment(stroke[k - 1].first - left, place_y(stroke[k - 1].second),
                    stroke[k].first - left, place_y(stroke[k].second));
      }
    }
    g.count = static_cast<std::uint32_t>(segments_.size()) - g.first;
  }
  if (space_advance > 0) glyphs_[' '].advance = static_cast<std::int16_t>(space_advance);
  space_advance_ = glyphs_[' '].advance > 0 ? glyphs_[' '].advance : 16;
  // Bytes without a glyph of their own (control codes, DEL, code page 437
  // beyond ASCII) advance like a space and draw nothing.
  for (std::size_t code = 0; code < glyphs_.size(); ++code) {
    if (code >= 32 && code < 127) continue;
    glyphs_[code] = Glyph{static_cast<std::uint32_t>(segments_.size()), 0,
                          static_cast<std::int16_t>(space_advance_)};
  }
  add_box_glyphs();
  add_line_glyphs();
  add_code_page_glyphs();
}

void StrokeFont::add_segment(int x0, int y0, int x1, int y1) {
  segments_.push_back({static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                       static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1)});
}

// Code page 437 double box lines, as wide as a space and as tall as the cell
// (top to baseline), so that a row of 0xCD is one unbroken double line and a
// 0xBA on one line meets the cell below it. The horizontal pair lies around
// the middle of the small letters, the vertical pair around the middle of the
// advance.
void StrokeFont::add_box_glyphs() {
  const int a = space_advance_;
  const int left = a / 2 - 3, right = a / 2 + 3;
  const int upper = -3 - cell_top_, lower = 3 - cell_top_;
  const int bottom = cell_height_;
  auto begin = [this](std::uint8_t ch) {
    glyphs_[ch] = Glyph{static_cast<std::uint32_t>(segments_.size()), 0,
                        static_cast<std::int16_t>(space_advance_)};
  };
  auto end = [this](std::uint8_t ch) {
    glyphs_[ch].count = static_cast<std::uint32_t>(segments_.size()) - glyphs_[ch].first;
  };
  begin(0xBA);  // ║
  add_segment(left, 0, left, bottom);
  add_segment(right, 0, right, bottom);
  end(0xBA);
  begin(0xCD);  // ═
  add_segment(0, upper, a, upper);
  add_segment(0, lower, a, lower);
  end(0xCD);
  begin(0xCA);  // ╩
  add_segment(left, 0, left, upper);
  add_segment(right, 0, right, upper);
  add_segment(0, upper, left, upper);
  add_segment(right, upper, a, upper);
  add_segment(0, lower, a, lower);
  end(0xCA);
}

void StrokeFont::begin(std::uint8_t ch, int advance) {
  glyphs_[ch] =
      Glyph{static_cast<std::uint32_t>(segments_.size()), 0, static_cast<std::int16_t>(advance)};
}

void StrokeFont::end(std::uint8_t ch) {
  glyphs_[ch].count = static_cast<std::uint32_t>(segments_.size()) - glyphs_[ch].first;
}

void StrokeFont::copy(std::uint8_t base, const Place& place) {
  const Glyph& g = glyphs_[base];
  const std::vector<Segment> from(segments_.begin() + g.first,
                                  segments_.begin() + g.first + g.count);
  int left = 0, right = 0, top = 0, bottom = 0;
  for (std::size_t k = 0; k < from.size(); ++k) {
    const Segment& s = from[k];
    if (k == 0) {
      left = right = s.x0;
      top = bottom = s.y0;
    }
    left = std::min({left, static_cast<int>(s.x0), static_cast<int>(s.x1)});
    right = std::max({right, static_cast<int>(s.x0), static_cast<int>(s.x1)});
    top = std::min({top, static_cast<int>(s.y0), static_cast<int>(s.y1)});
    bottom = std::max({bottom, static_cast<int>(s.y0), static_cast<int>(s.y1)});
  }
  const auto x_of = [&](int x) {
    return place.turned ? left + right - x
                        : static_cast<int>(floor_div(x * place.num, place.den)) + place.dx;
  };
  const auto y_of = [&](int y) {
    return place.turned ? top + bottom - y
                        : static_cast<int>(floor_div(y * place.num, place.den)) + place.dy;
  };
  for (const Segment& s : from) add_segment(x_of(s.x0), y_of(s.y0), x_of(s.x1), y_of(s.y1));
}

void StrokeFont::strokes(std::uint8_t ch, std::initializer_list<int> points) {
  const int centre = glyphs_[ch].advance / 2;
  bool pen_down = false;
  int x = 0, y = 0;
  for (const int* p = points.begin(); p != points.end();) {
    if (*p == kLift) {
      pen_down = false;
      ++p;
      continue;
    }
    const int nx = centre + p[0], ny = p[1] - cell_top_;
    const bool alone = p + 2 == points.end() || p[2] == kLift;
    if (pen_down)
      add_segment(x, y, nx, ny);
    else if (alone)
      add_segment(nx, ny, nx, ny);  // a dot
    x = nx;
    y = ny;
    pen_down = true;
    p += 2;
  }
}

int StrokeFont::ink_top(std::uint8_t ch) const {
  const Glyph& g = glyphs_[ch];
  int top = cell_height_;
  for (std::uint32_t k = g.first; k < static_cast<std::uint32_t>(segments_.size()); ++k)
    top = std::min({top, static_cast<int>(segments_[k].y0), static_cast<int>(segments_[k].y1)});
  return top;
}

// An accent's strokes around the ink drawn so far: x from the middle of its
// advance, y up from the top of its ink (or, `below`, down from the
// baseline: a cedilla).
void StrokeFont::accent(std::uint8_t ch, std::initializer_list<int> points, bool below) {
  const int anchor = below ? baseline_ : ink_top(ch);
  const int centre = glyphs_[ch].advance / 2;
  for (const int* p = points.begin(); p + 4 <= points.end(); p += 4) {
    add_segment(centre + p[0], anchor + p[1], centre + p[2], anchor + p[3]);
  }
}

// The box lines, shades and blocks of code page 437 (0xB0..0xDF), as wide as
// a space and as tall as the cell, like the double lines above. Each box
// line has arms up, down, left and right, each none, single or double.
void StrokeFont::add_line_glyphs() {
  // Per byte from 0xB3: the arms up, down, left, right (0 none, 1 single,
  // 2 double).
  constexpr std::array<std::array<std::uint8_t, 4>, 40> kArms = {{
      {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0},
      {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},
      {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1},
      {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},
      {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},
      {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},
      {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},
  }};
  const int a = space_advance_, mid_x = a / 2, mid_y = -cell_top_, bottom = cell_height_;
  constexpr int kGap = 3;  // each line of a double pair from the middle
  for (std::size_t k = 0; k < kArms.size(); ++k) {
    const auto ch = static_cast<std::uint8_t>(0xB3 + k);
    if (glyphs_[ch].count > 0) continue;  // drawn already (0xBA, 0xCD, 0xCA)
    begin(ch, a);
    const auto [up, down, left, right] = kArms[k];
    const auto vertical = [&](int weight, int from, int to) {
      if (weight == 1) add_segment(mid_x, from, mid_x, to);
      if (weight == 2) {
        add_segment(mid_x - kGap, from, mid_x - kGap, to);
        add_segment(mid_x + kGap, from, mid_x + kGap, to);
      }
    };
    const auto horizontal = [&](int weight, int from, int to) {
      if (weight == 1) add_segment(from, mid_y, to, mid_y);
      if (weight == 2) {
        add_segment(from, mid_y - kGap, to, mid_y - kGap);
        add_segment(from, mid_y + kGap, to, mid_y + kGap);
      }
    };
    vertical(up, 0, mid_y);
    vertical(down, mid_y, bottom);
    horizontal(left, 0, mid_x);
    horizontal(right, mid_x, a);
    end(ch);
  }
  // Light, medium and dark shade: dots ever closer, then lines.
  for (int shade = 0; shade < 3; ++shade) {
    const auto ch = static_cast<std::uint8_t>(0xB0 + shade);
    begin(ch, a);
    const int step = 4 >> shade;  // 4, 2, 1 units between dots
    for (int y = 0; y <= bottom; y += 2) {
      if (shade == 2 && y % 4 == 0) {
        add_segment(0, y, a, y);
        continue;
      }
      for (int x = (y / 2 % 2) * step / 2; x <= a; x += std::max(step, 2)) add_segment(x, y, x, y);
    }
    end(ch);
  }
  // Full, lower half, left half, right half and upper half blocks: filled
  // with lines a unit apart.
  const std::array<std::array<int, 4>, 5> kBlocks = {{
      {0, 0, a, bottom},
      {0, mid_y, a, bottom},
      {0, 0, mid_x, bottom},
      {mid_x, 0, a, bottom},
      {0, 0, a, mid_y},
  }};
  for (std::size_t k = 0; k < kBlocks.size(); ++k) {
    const auto ch = static_cast<std::uint8_t>(0xDB + k);
    const auto [x0, y0, x1, y1] = kBlocks[k];
    begin(ch, a);
    for (int y = y0; y <= y1; ++y) add_segment(x0, y, x1, y);
    end(ch);
  }
}

namespace {

// Accents as segments (x0, y0, x1, y1) from the middle of the letter and up
// from the top of its ink; the cedilla down from the baseline.
constexpr std::initializer_list<int> kAcute = {-1, -3, 2, -7};
constexpr std::initializer_list<int> kGrave = {1, -3, -2, -7};
constexpr std::initializer_list<int> kCircumflex = {-3, -3, 0, -6, 0, -6, 3, -3};
constexpr std::initializer_list<int> kDiaeresis = {-3, -5, -3, -3, 3, -5, 3, -3};
constexpr std::initializer_list<int> kRing = {0, -8, 2,  -6, 2,  -6, 0, -4,
                                              0, -4, -2, -6, -2, -6, 0, -8};
constexpr std::initializer_list<int> kTilde = {-4, -3, -2, -5, -2, -5, 2, -3, 2, -3, 4, -5};
constexpr std::initializer_list<int> kCedilla = {0, 0, 0, 3, 0, 3, 2, 5, 2, 5, -2, 7};

struct AccentedLetter {
  std::uint8_t ch, base;
  std::initializer_list<int> accent;
  bool below = false;
};

}  // namespace

// Code page 437 from 0x80 (the box lines, shades and blocks aside): each
// letter from the font's own glyphs and a few strokes of the same pen.
void StrokeFont::add_code_page_glyphs() {
  // The dotless i that its accented forms stand on.
  constexpr std::uint8_t kDotless = 0x7F;
  begin(kDotless, glyphs_['i'].advance);
  copy('i');
  const auto dot = [this](const Segment& s) { return std::max(s.y0, s.y1) < -6 - cell_top_; };
  segments_.erase(std::remove_if(segments_.begin() + glyphs_[kDotless].first, segments_.end(), dot),
                  segments_.end());
  end(kDotless);

  const AccentedLetter kLetters[] = {
      {0x80, 'C', kCedilla, true},
      {0x81, 'u', kDiaeresis},
      {0x82, 'e', kAcute},
      {0x83, 'a', kCircumflex},
      {0x84, 'a', kDiaeresis},
      {0x85, 'a', kGrave},
      {0x86, 'a', kRing},
      {0x87, 'c', kCedilla, true},
      {0x88, 'e', kCircumflex},
      {0x89, 'e', kDiaeresis},
      {0x8A, 'e', kGrave},
      {0x8B, kDotless, kDiaeresis},
      {0x8C, kDotless, kCircumflex},
      {0x8D, kDotless, kGrave},
      {0x8E, 'A', kDiaeresis},
      {0x8F, 'A', kRing},
      {0x90, 'E', kAcute},
      {0x93, 'o', kCircumflex},
      {0x94, 'o', kDiaeresis},
      {0x95, 'o', kGrave},
      {0x96, 'u', kCircumflex},
      {0x97, 'u', kGrave},
      {0x98, 'y', kDiaeresis},
      {0x99, 'O', kDiaeresis},
      {0x9A, 'U', kDiaeresis},
      {0xA0, 'a', kAcute},
      {0xA1, kDotless, kAcute},
      {0xA2, 'o', kAcute},
      {0xA3, 'u', kAcute},
      {0xA4, 'n', kTilde},
      {0xA5, 'N', kTilde},
  };
  for (const AccentedLetter& l : kLetters) {
    begin(l.ch, glyphs_[l.base].advance);
    copy(l.base);
    accent(l.ch, l.accent, l.below);
    end(l.ch);
  }
  // The 0x7F slot lent to the dotless i draws nothing again.
  glyphs_[kDotless] = Glyph{static_cast<std::uint32_t>(segments_.size()), 0,
                            static_cast<std::int16_t>(space_advance_)};

  const int cap_top = -12 - cell_top_;
  const auto joined = [&](std::uint8_t ch, std::uint8_t first, std::uint8_t second, int overlap) {
    const int shift = glyphs_[first].advance - overlap;
    begin(ch, shift + glyphs_[second].advance);
    copy(first);
    copy(second, {.dx = shift});
    end(ch);
  };
  joined(0x91, 'a', 'e', 5);  // æ
  joined(0x92, 'A', 'E', 6);  // Æ
  joined(0x9E, 'P', 't', 2);  // ₧
  // A letter made half as large with its capital line at `top` (font
  // units), beside `dx` units from the left.
  const auto half = [&](std::uint8_t base, int top, int dx) {
    copy(base, {.num = 1, .den = 2, .dx = dx, .dy = top - cell_top_ - cap_top / 2});
  };
  const auto raised = [&](std::uint8_t ch, std::uint8_t base, bool underline) {
    begin(ch, glyphs_[base].advance * 3 / 4);
    half(base, -12, glyphs_[base].advance / 8);
    if (underline) strokes(ch, {-5, -1, 5, -1});
    end(ch);
  };
  raised(0xA6, 'a', true);   // ª
  raised(0xA7, 'o', true);   // º
  raised(0xF8, 'o', false);  // °
  raised(0xFC, 'n', false);  // ⁿ
  raised(0xFD, '2', false);  // ²
  for (const auto& [ch, denominator] :
       {std::pair<std::uint8_t, std::uint8_t>{0xAB, '2'}, {0xAC, '4'}}) {
    begin(ch, 20);  // ½ ¼
    half('1', -12, 1);
    half(denominator, -1, 10);
    strokes(ch, {6, -12, -6, 9});
    end(ch);
  }
  for (const auto& [ch, base] : {std::pair<std::uint8_t, std::uint8_t>{0xA8, '?'}, {0xAD, '!'}}) {
    begin(ch, glyphs_[base].advance);  // ¿ ¡
    copy(base, {.turned = true});
    end(ch);
  }

  struct Drawn {
    std::uint8_t ch, base;  // base 0: strokes alone, 20 units wide
    std::initializer_list<int> points;
  };
  constexpr int L = kLift;
  const Drawn kDrawn[] = {
      {0x9B, 'c', {0, -9, 0, 12}},                              // ¢
      {0x9C, 'L', {-9, -1, 1, -1}},                             // £
      {0x9D, 'Y', {-6, 0, 6, 0, L, -6, 4, 6, 4}},               // ¥
      {0x9F, 'f', {-3, 9, -4, 14, -7, 16, -9, 15}},             // ƒ
      {0xA9, 0, {-6, 3, -6, -1, 6, -1}},                        // ⌐
      {0xAA, 0, {-6, -1, 6, -1, 6, 3}},                         // ¬
      {0xAE, 0, {-1, -4, -6, 1, -1, 6, L, 6, -4, 1, 1, 6, 6}},  // «
      {0xAF, 0, {1, -4, 6, 1, 1, 6, L, -6, -4, -1, 1, -6, 6}},  // »
      {0xE0, 'o', {9, -6, 4, 2, 9, 9}},                         // α
      {0xE1, 0, {-6, 16, -6, -8, -4, -11, -1, -12, 2, -11, 4, -9, 4, -6, 1,  -3, -2,
                 -3, L,  1,  -3, 5,  -1,  6,  2,   6, 5,   4, 8,  1, 9,  -2, 8}},  // ß
      {0xE2, 0, {-6, 9, -6, -12, 7, -12}},                                         // Γ
      {0xE3, 0, {-8, -5, 8, -5, L, -4, -5, -4, 9, L, 4, -5, 4, 9}},                // π
      {0xE4, 0, {7, -12, -7, -12, 1, -1, -7, 9, 7, 9}},                            // Σ
      {0xE5, 'o', {0, -5, 9, -5}},                                                 // σ
      {0xE6, 'u', {-6, -5, -6, 16}},                                               // µ
      {0xE7, 0, {-7, -5, 7, -5, L, 0, -5, 0, 7, 2, 9, 4, 9}},                      // τ
      {0xE8, 'O', {0, -15, 0, 12}},                                                // Φ
      {0xE9, 'O', {-4, -1, 4, -1}},                                                // Θ
      {0xEA, 0, {-7, 9,   -3, 9,   -3, 7,  -6, 4,  -7, 0, -7, -4, -6, -8, -4, -11, -1, -12,
                 1,  -12, 4,  -11, 6,  -8, 7,  -4, 7,  0, 6,  4,  3,  7,  3,  9,   7,  9}},  // Ω
      {0xEB, 'o', {1, -5, -4, -10, -2, -12, 4, -12}},                                        // δ
      {0xEC, 0, {0, 2, -3, -1, -6, -1, -8, 2, -6, 5, -3, 5, 0,
                 2, 3, -1, 6,  -1, 8,  2,  6, 5,  3, 5,  0, 2}},              // ∞
      {0xED, 'o', {0, -10, 0, 16}},                                           // φ
      {0xEE, 'c', {-6, 2, 2, 2}},                                             // ε
      {0xEF, 0, {-6, 9, -6, -1, -5, -4, -3, -5, 3, -5, 5, -4, 6, -1, 6, 9}},  // ∩
      {0xF0, 0, {-7, -4, 7, -4, L, -7, 1, 7, 1, L, -7, 6, 7, 6}},             // ≡
      {0xF1, 0, {0, -7, 0, 3, L, -7, -2, 7, -2, L, -7, 8, 7, 8}},             // ±
      {0xF2, 0, {-6, -8, 6, -3, -6, 2, L, -6, 7, 6, 7}},                      // ≥
      {0xF3, 0, {6, -8, -6, -3, 6, 2, L, -6, 7, 6, 7}},                       // ≤
      {0xF4, 0, {0, 16, 0, -9, 1, -11, 3, -12, 5, -11}},                      // ⌠
      {0xF5, 0, {0, -12, 0, 12, -1, 14, -3, 15, -5, 14}},                     // ⌡
      {0xF6, 0, {-7, 1, 7, 1, L, 0, -5, 0, -4, L, 0, 6, 0, 7}},               // ÷
      {0xF7, 0, {-7, -1, -4, -3, -1, -2, 2, 0, 5, -1, 7, -3, L,
                 -7, 5,  -4, 3,  -1, 4,  2, 6, 5, 5,  7, 3}},  // ≈
      {0xF9, 0, {-1, 0, 1, 0, 1, 2, -1, 2, -1, 0}},            // ∙
      {0xFA, 0, {0, 1}},                                       // ·
      {0xFB, 0, {-7, 1, -4, 0, -1, 9, 5, -14, 9, -14}},        // √
  };
  for (const Drawn& d : kDrawn) {
    begin(d.ch, d.base != 0 ? glyphs_[d.base].advance : 20);
    if (d.base != 0) copy(d.base);
    strokes(d.ch, d.points);
    end(d.ch);
  }
  begin(0xFE, 20);  // ■, filled with lines a unit apart
  for (int y = -4; y <= 6; ++y) add_segment(5, y - cell_top_, 15, y - cell_top_);
  end(0xFE);
  begin(0xFF, space_advance_);  // the no-break space
  end(0xFF);
}

const StrokeFont& stroke_font(Face face) {
  switch (face) {
    case Face::Triplex: {
      static const StrokeFont font(
          asset_text(orb_asset_hershey_triplex, orb_asset_hershey_triplex_size), kTriplex.cell_top);
      return font;
    }
    case Face::Gothic: {
      static const StrokeFont font(
          asset_text(orb_asset_hershey_gothic, orb_asset_hershey_gothic_size), kGothic.cell_top);
      return font;
    }
    case Face::Small:
      break;
  }
  static const StrokeFont font(asset_text(orb_asset_hershey_small, orb_asset_hershey_small_size),
                               kSmall.cell_top, kHersheyCapTop, kSmallSpace);
  return font;
}

Face face_for(int bgi_font) {
  switch (bgi_font) {
    case 1:
      return Face::Triplex;  // TRIPLEX_FONT
    case 4:
      return Face::Gothic;  // GOTHIC_FONT
    default:
      return Face::Small;
  }
}

TextScale text_scale(Face face, int size, int ux_num, int ux_den, int uy_num, int uy_den) {
  const FaceMetrics& m = metrics(face);
  Ratio mx, my;
  if (size <= 0) {
    mx = {ux_den > 0 && ux_num > 0 ? ux_num : 1, ux_den > 0 && ux_num > 0 ? ux_den : 1};
    my = {uy_den > 0 && uy_num > 0 ? uy_num : 1, uy_den > 0 && uy_num > 0 ? uy_den : 1};
  } else {
    mx = my = kMagnification[static_cast<std::size_t>(size > 10 ? 10 : size) - 1];
  }
  return {{m.x.num * mx.num, m.x.den * mx.den}, {m.y.num * my.num, m.y.den * my.den}};
}

int text_width(Face face, const TextScale& scale, std::string_view text) {
  const StrokeFont& font = stroke_font(face);
  int units = 0;
  for (const char c : text) units += font.glyph(static_cast<std::uint8_t>(c)).advance;
  return scale.x(units);
}

int text_height(Face face, const TextScale& scale) {
  return scale.y(stroke_font(face).cell_height());
}

namespace {

// Glyph images are kept for scales of at most this many pen phases and
// pixels a unit, for a few scales at a time, each within a bound of runs
// (6 bytes each); larger glyphs are drawn by their segments.
constexpr std::int64_t kMaxPhases = 64;
constexpr std::int64_t kMaxPixelsPerUnit = 64;
constexpr std::size_t kMaxRuns = std::size_t{1} << 16;
constexpr std::size_t kScalesKept = 8;
constexpr int kMaxImageReach = 16000;  // pixels from the pen, within a run's 16 bits

Ratio reduced(const Ratio& r) {
  const std::int64_t common = std::gcd(r.num, r.den);
  return {r.num / common, r.den / common};
}

TextScale reduced(const TextScale& scale) { return {reduced(scale.x), reduced(scale.y)}; }

bool same(const Ratio& a, const Ratio& b) { return a.num == b.num && a.den == b.den; }

// Where glyph images are drawn before they are read into runs; left clear.
Framebuffer& image_scratch() {
  static Framebuffer scratch{};
  return scratch;
}

}  // namespace

GlyphImages::GlyphImages(Face face, const TextScale& scale)
    : face_(face),
      scale_(reduced(scale)),
      font_(stroke_font(face)),
      slot_(256 * static_cast<std::size_t>(scale_.x.den), -1) {
  const auto den = static_cast<int>(scale_.x.den);
  for (std::size_t ch = 0; ch < whole_.size(); ++ch) {
    const int advance = font_.glyph(static_cast<std::uint8_t>(ch)).advance;
    const auto whole = static_cast<int>(floor_div(advance, den));
    whole_[ch] = whole * static_cast<int>(scale_.x.num);
    step_[ch] = advance - whole * den;
  }
}

bool GlyphImages::serves(Face face, const TextScale& scale) const {
  return face == face_ && same(scale.x, scale_.x) && same(scale.y, scale_.y);
}

void GlyphImages::advance(Pen& pen, std::uint8_t ch) const {
  pen.units += font_.glyph(ch).advance;
  pen.pixels += whole_[ch];
  pen.phase += step_[ch];
  if (pen.phase >= scale_.x.den) {
    pen.phase -= static_cast<int>(scale_.x.den);
    pen.pixels += static_cast<int>(scale_.x.num);
  }
}

std::optional<std::span<const raster::Run>> GlyphImages::image(std::uint8_t ch, int phase) {
  std::int32_t& slot = slot_[static_cast<std::size_t>(ch * scale_.x.den + phase)];
  if (slot < 0) {
    if (runs_.size() > kMaxRuns) {  // start afresh rather than grow
      std::fill(slot_.begin(), slot_.end(), -1);
      images_.clear();
      runs_.clear();
    }
    slot = static_cast<std::int32_t>(images_.size());
    images_.push_back(draw_image(ch, phase));
  }
  const Image& image = images_[static_cast<std::size_t>(slot)];
  if (!image.kept) return std::nullopt;
  return std::span<const raster::Run>(runs_.data() + image.first, image.count);
}

// Draws the glyph's segments as text drawing would, in a scratch screen, and
// reads the pixels back as runs.
GlyphImages::Image GlyphImages::draw_image(std::uint8_t ch, int phase) {
  const std::span<const Segment> segments = font_.segments(font_.glyph(ch));
  struct Ends {
    int x0, y0, x1, y1;
  };
  std::vector<Ends> ends;
  ends.reserve(segments.size());
  int left = 0, right = 0, top = 0, bottom = 0;
  for (const Segment& s : segments) {
    const Ends e{scale_.x(phase + s.x0), scale_.y(s.y0), scale_.x(phase + s.x1), scale_.y(s.y1)};
    if (ends.empty()) {
      left = right = e.x0;
      top = bottom = e.y0;
    }
    left = std::min({left, e.x0, e.x1});
    right = std::max({right, e.x0, e.x1});
    top = std::min({top, e.y0, e.y1});
    bottom = std::max({bottom, e.y0, e.y1});
    ends.push_back(e);
  }
  Image image{static_cast<std::uint32_t>(runs_.size()), 0, true};
  if (right - left >= kScreenWidth || bottom - top >= kScreenHeight ||
      std::max({-left, right, -top, bottom}) > kMaxImageReach) {
    image.kept = false;
    return image;
  }
  Framebuffer& scratch = image_scratch();
  for (const Ends& e : ends)
    raster::line(scratch, e.x0 - left, e.y0 - top, e.x1 - left, e.y1 - top, 1);
  for (int row = 0; row <= bottom - top && !ends.empty(); ++row) {
    std::uint8_t* pixels = scratch.data() + static_cast<std::ptrdiff_t>(row) * kScreenWidth;
    for (int x = 0; x <= right - left; ++x) {
      if (!pixels[x]) continue;
      const int start = x;
      while (x <= right - left && pixels[x]) pixels[x++] = 0;
      runs_.push_back({static_cast<std::int16_t>(left + start),
                       static_cast<std::int16_t>(top + row), static_cast<std::int16_t>(x - start)});
    }
  }
  image.count = static_cast<std::uint32_t>(runs_.size()) - image.first;
  return image;
}

GlyphImages* glyph_images(Face face, const TextScale& scale) {
  const TextScale wanted = reduced(scale);
  if (wanted.x.den > kMaxPhases || wanted.x.num > kMaxPixelsPerUnit * wanted.x.den ||
      wanted.y.num > kMaxPixelsPerUnit * wanted.y.den)
    return nullptr;
  static std::vector<std::unique_ptr<GlyphImages>> kept;  // the last used first
  const auto found = std::find_if(kept.begin(), kept.end(),
                                  [&](const auto& images) { return images->serves(face, wanted); });
  if (found != kept.end()) {
    std::rotate(kept.begin(), found, found + 1);
  } else {
    if (kept.size() == kScalesKept) kept.pop_back();
    kept.insert(kept.begin(), std::make_unique<GlyphImages>(face, wanted));
  }
  return kept.front().get();
}

const std::uint8_t* console_glyph(std::uint8_t ch) {
  static_assert(sizeof(unsigned char) == sizeof(std::uint8_t));
  assert(orb_asset_console_font_8x16_size == 256 * 16);
  return reinterpret_cast<const std::uint8_t*>(orb_asset_console_font_8x16) +
         static_cast<std::size_t>(ch) * 16;
}

}  // namespace orb::fonts
