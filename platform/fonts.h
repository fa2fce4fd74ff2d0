// The built-in fonts: three stroke fonts (Hershey simplex as the small font,
// Hershey triplex, Hershey gothic English) parsed from the embedded .jhf text
// at first use, and the 8x16 console font in code page 437 order.
//
// Stroke glyphs are kept in font units: x from the glyph's left edge, y down
// from the top of the character cell. A text style turns units into pixels
// by an exact fraction per axis (the font's base scale times the size's
// magnification), rounded half up, so equal unit positions always land on
// equal pixels and glyphs that meet in units meet on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/arith.h"
#include "platform/raster.h"

namespace orb::fonts {

enum class Face { Small, Triplex, Gothic };

// One straight piece of a glyph, in font units (a dot has equal ends).
struct Segment {
  std::int16_t x0, y0, x1, y1;
};

struct Glyph {
  std::uint32_t first = 0;   // index of the first segment in the font
  std::uint32_t count = 0;   // number of segments; 0 draws nothing
  std::int16_t advance = 0;  // pen movement in font units
};

// How a glyph copied into another is placed: scaled by num/den, then moved
// by dx, dy (font units), or turned half round within its ink.
struct Place {
  int num = 1, den = 1, dx = 0, dy = 0;
  bool turned = false;
};

class StrokeFont {
 public:
  // `jhf` is the text of a Hershey font file (96 glyphs, ASCII 32..127).
  // `cell_top` is the Hershey y of the top of the character cell. Glyphs
  // that reach above the Hershey y `cap_limit` (brackets, bars, slashes) are
  // squeezed towards the baseline to end there, as in the classic small font
  // whose glyphs all stay between the capital line and the descenders.
  // `space_advance` (when above 0) replaces the width of the blank.
  StrokeFont(std::string_view jhf, int cell_top, int cap_limit = -32768, int space_advance = 0);

  // Every byte has a glyph. ASCII 32..126 come from the font; code page 437
  // from 0x80 is built from the font's own strokes (an accented letter is
  // its base letter with the accent's strokes, a superscript the letter
  // made smaller, ¿ a turned ?), the box lines, shades and blocks span the
  // cell (so that neighbours join), and 0xFF is a blank; the control bytes
  // and 0x7F draw nothing and advance as a space.
  const Glyph& glyph(std::uint8_t ch) const { return glyphs_[ch]; }
  std::span<const Segment> segments(const Glyph& g) const {
    return {segments_.data() + g.first, g.count};
  }
  // The character cell in units: from y 0 (its top) down to `cell_height`
  // (the baseline of the box lines; descenders reach `descent` further).
  int cell_height() const { return cell_height_; }
  int baseline() const { return baseline_; }
  int descent() const { return descent_; }

 private:
  void add_box_glyphs();
  void add_line_glyphs();
  void add_code_page_glyphs();
  void begin(std::uint8_t ch, int advance);
  void end(std::uint8_t ch);
  void copy(std::uint8_t base, const Place& place = {});
  // Polylines in font units around the glyph's middle: x from its centre,
  // y as the font files count it (capitals -12 to the baseline 9); kLift
  // between two points lifts the pen.
  void strokes(std::uint8_t ch, std::initializer_list<int> points);
  void accent(std::uint8_t ch, std::initializer_list<int> points, bool below = false);
  int ink_top(std::uint8_t ch) const;
  void add_segment(int x0, int y0, int x1, int y1);

  static constexpr int kLift = 1000;

  std::array<Glyph, 256> glyphs_{};
  std::vector<Segment> segments_;
  int cell_top_;
  int cell_height_ = 0;
  int baseline_ = 0;
  int descent_ = 0;
  int space_advance_ = 16;
};

const StrokeFont& stroke_font(Face face);
// The face drawn for a graphics-library font number: TRIPLEX_FONT and
// GOTHIC_FONT as such, every other (DEFAULT_FONT, SMALL_FONT, unknown ones)
// as the small font.
Face face_for(int bgi_font);

// Units to pixels on one axis: pixels = round(units * num / den), halves up.
struct Ratio {
  std::int64_t num = 1, den = 1;
  int operator()(int units) const {
    return static_cast<int>(floor_div(2 * units * num + den, 2 * den));
  }
};

struct TextScale {
  Ratio x, y;
};

// Where the pen stands in a line of text at one scale: `units` from the
// start, which is `pixels` + round(phase * num / den) pixels, with
// 0 <= phase < den of the reduced x ratio.
struct Pen {
  int units = 0, pixels = 0, phase = 0;
};

// The glyphs of one face at one scale as the lines of their segments set
// their pixels: runs along the rows, from the pen's pixel and the text's
// top, drawn once for each pen phase at its first use and kept, so that text
// is drawn from them without a line or a division.
class GlyphImages {
 public:
  GlyphImages(Face face, const TextScale& scale);
  bool serves(Face face, const TextScale& scale) const;
  // The glyph's runs at the pen's phase; none when the glyph is too large to
  // keep (it is then drawn by its segments).
  std::optional<std::span<const raster::Run>> image(std::uint8_t ch, int phase);
  void advance(Pen& pen, std::uint8_t ch) const;

 private:
  struct Image {
    std::uint32_t first = 0, count = 0;
    bool kept = false;
  };
  Image draw_image(std::uint8_t ch, int phase);

  Face face_;
  TextScale scale_;  // reduced
  const StrokeFont& font_;
  std::vector<std::int32_t> slot_;  // per glyph and phase: its index in images_, or -1
  std::vector<Image> images_;
  std::vector<raster::Run> runs_;
  std::array<int, 256> whole_{}, step_{};  // each advance in whole dens and in phase
};

// The images of `face` at `scale`, or null where the scale has too many
// pen phases to keep. A few scales are kept at a time, within a bound of
// memory.
GlyphImages* glyph_images(Face face, const TextScale& scale);

// The scale of `face` at text size `size` (1..10: 3/5, 2/3, 3/4, 1, 4/3,
// 5/3, 2, 3, 4, 5 times size 4; 0: the user size, x times ux_num/ux_den and
// y times uy_num/uy_den of size 4). Sizes above 10 draw as 10.
TextScale text_scale(Face face, int size, int ux_num = 1, int ux_den = 1, int uy_num = 1,
                     int uy_den = 1);

// Width in pixels of `text` drawn in `face` at `scale` (the distance the
// current position moves).
int text_width(Face face, const TextScale& scale, std::string_view text);
// Height in pixels of the character cell (without descenders).
int text_height(Face face, const TextScale& scale);

// The 8x16 console glyph of `ch`: 16 rows from the top, bit 7 leftmost.
const std::uint8_t* console_glyph(std::uint8_t ch);

}  // namespace orb::fonts
