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
