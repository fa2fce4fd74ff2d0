/*
 * Keeps one indexed screen and one drawing state, and turns the drawing calls into pixels in that
 * screen through the raster and font code. The setters only store values, reduced to a valid range
 * where one is checked; the drawing calls read them later, so a style has to be set before the
 * shape it is meant for. Writes to the frame go through one accessor that marks the screen as
 * drawn, and reading the generation turns that mark into a count a presenter can compare. Opening
 * and closing are passed to the host, while drawing itself does not test whether the screen is
 * open.
 */
#include "platform/graphics.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/fonts.h"
#include "platform/host.h"
#include "platform/raster.h"

namespace orb {

namespace {

// The graphics library's fill patterns 0..11 (EMPTY_FILL .. CLOSE_DOT_FILL),
// row 0 first, bit 7 leftmost. Pattern 6, LTBKSLASH_FILL, is the light
// backslash hatching.
constexpr std::array<std::array<std::uint8_t, 8>, 12> kFillPatterns = {{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // EMPTY_FILL
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // SOLID_FILL
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // LINE_FILL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // LTSLASH_FILL
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},  // SLASH_FILL
    {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},  // BKSLASH_FILL
    {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B},  // LTBKSLASH_FILL
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // HATCH_FILL
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // XHATCH_FILL
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // INTERLEAVE_FILL
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // WIDE_DOT_FILL
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // CLOSE_DOT_FILL
}};

// Line styles SOLID_LINE, DOTTED_LINE, CENTER_LINE, DASHED_LINE; style 4
// (USERBIT_LINE) takes the caller's pattern.
constexpr std::array<std::uint16_t, 4> kLinePatterns = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};
// One past the last index of kLinePatterns, so this style must be told apart before that table is
// indexed.
constexpr int kUserBitLine = 4;

// The one drawing state of the graphics library.
struct DrawingState {
  int colour = WHITE;
  int fill_style = SOLID_FILL;
  int fill_colour = WHITE;
  int line_style = SOLID_LINE;
  std::uint16_t line_pattern = 0xFFFF;
  int thickness = NORM_WIDTH;
  int font = DEFAULT_FONT;
  int direction = HORIZ_DIR;
  int char_size = 1;
  int user_mult_x = 1, user_div_x = 1, user_mult_y = 1, user_div_y = 1;
  int x = 0, y = 0;  // current position
};

struct Graphics {
  Framebuffer frame{};
  // Grows when read after a drawing call. Each call only sets `drawn`: a
  // plain store, not a count that every putpixel would wait on.
  std::uint64_t generation = 0;
  // Set by canvas() and cleared by screen_generation(), which then counts one step however many
  // calls drew in between.
  bool drawn = false;
  DrawingState state{};
  raster::FillPattern fill{};  // the fill style laid out for spans
  bool open = false;
  int error = grOk;
  std::string host_failure;  // the back-end's reason when it could not open

  // The screen for drawing on: every such access may change pixels.
  Framebuffer& canvas() {
    // The mark is set when the reference is handed out, not when a pixel is written. A reference
    // kept across a call of screen_generation() would therefore change pixels without being
    // counted; fetch it anew for each drawing call.
    drawn = true;
    return frame;
  }

  // `fill` is derived from the fill style and colour in `state`, so both are reset together;
  // otherwise fills would keep using the old pattern.
  void reset_state() {
    state = DrawingState{};
    fill.set(kFillPatterns[SOLID_FILL], WHITE);
  }
};

// A plain object rather than a function's static, so that a drawing call
// reaches it without a call or a check of its construction.
Graphics graphics_state;

Graphics& gfx() { return graphics_state; }

// Keeps the low four bits, so any int gives a palette index: 17 becomes 1 and -1 becomes 15.
std::uint8_t colour_index(int colour) { return static_cast<std::uint8_t>(colour & 0x0F); }

// A line in the colour, style and thickness in force.
void styled_line(int x0, int y0, int x1, int y1) {
  Graphics& g = gfx();
  const std::uint8_t c = colour_index(g.state.colour);
  if (g.state.thickness == THICK_WIDTH)
    raster::thick_line(g.canvas(), x0, y0, x1, y1, c, g.state.line_pattern);
  else
    raster::line(g.canvas(), x0, y0, x1, y1, c, g.state.line_pattern);
}

fonts::TextScale current_text_scale() {
  const DrawingState& s = gfx().state;
  return fonts::text_scale(fonts::face_for(s.font), s.char_size, s.user_mult_x, s.user_div_x,
                           s.user_mult_y, s.user_div_y);
}

// Draws `text` with the top left of its first cell at (x, y); returns its
// width. Strokes are one pixel wide and solid in the current colour: drawn
// from the glyphs' images where the scale keeps them, else segment by segment.
int draw_text(int x, int y, std::string_view text) {
  Graphics& g = gfx();
  const fonts::Face face = fonts::face_for(g.state.font);
  const fonts::StrokeFont& font = fonts::stroke_font(face);
  const fonts::TextScale scale = current_text_scale();
  // Null or not holds for the whole text, so the pen is moved in one way only: by the images, or
  // by adding up units here.
  fonts::GlyphImages* images = fonts::glyph_images(face, scale);
  const std::uint8_t c = colour_index(g.state.colour);
  Framebuffer& fb = g.canvas();
  fonts::Pen pen;
  for (const char ch : text) {
    const auto code = static_cast<std::uint8_t>(ch);
    const fonts::Glyph& glyph = font.glyph(code);
    if (const auto runs = images ? images->image(code, pen.phase) : std::nullopt) {
      raster::draw_runs(fb, *runs, x + pen.pixels, y, c);
    } else {
      for (const fonts::Segment& s : font.segments(glyph)) {
        // Positions are scaled from the start of the text, not from the glyph, so rounding errors
        // do not add up. At a ratio of 3/5, two advances of 16 units end at round(19.2) = 19
        // pixels, where rounding each one first would give 10 + 10 = 20.
        raster::line(fb, x + scale.x(pen.units + s.x0), y + scale.y(s.y0),
                     x + scale.x(pen.units + s.x1), y + scale.y(s.y1), c);
      }
    }
    if (images)
      images->advance(pen, code);
    else
      pen.units += glyph.advance;
  }
  return scale.x(pen.units);
}

}  // namespace

// A call while the screen is already open skips the host but still clears the frame and resets the
// state. On failure the frame, the state and `mode` are left as they were, and the reason stays
// readable through host_failure().
void initgraph(int& driver, int& mode, const char*) {
  Graphics& g = gfx();
  if (const Failure failure = g.open ? std::nullopt : host().open()) {
    g.host_failure = *failure;
    g.error = grNotDetected;
    driver = grNotDetected;
    return;
  }
  g.open = true;
  g.error = grOk;
  g.host_failure.clear();
  driver = VGA;
  mode = VGAHI;
  g.canvas().fill(BLACK);
  g.reset_state();
}

// Reading the code clears it, so a second call returns grOk unless another error was set in
// between; callers that need it twice must keep it.
int graphresult() {
  Graphics& g = gfx();
  const int code = g.error;
  g.error = grOk;
  return code;
}

const char* grapherrormsg(int code) {
  switch (code) {
    case 0:
      return "No error";
    case -1:
      return "(BGI) graphics not installed";
    case -2:
      return "Graphics hardware not detected";
    case -3:
      return "Device driver file not found";
    case -4:
      return "Invalid device driver file";
    case -5:
      return "Not enough memory to load driver";
    case -6:
      return "Out of memory in scan fill";
    case -7:
      return "Out of memory in flood fill";
    case -8:
      return "Font file not found";
    case -9:
      return "Not enough memory to load font";
    case -10:
      return "Invalid graphics mode for selected driver";
    case -11:
      return "Graphics error";
    case -12:
      return "Graphics I/O error";
    case -13:
      return "Invalid font file";
    case -14:
      return "Invalid font number";
    case -15:
      return "Invalid device number";
    case -18:
      return "Invalid version number";
    default:
      return "Graphics error";
  }
}

// The frame and the drawing state survive closing, so the last picture can still be read through
// screen().
void closegraph() {
  Graphics& g = gfx();
  if (!g.open) return;
  host().close();
  g.open = false;
}

void restorecrtmode() {}

bool graphics_open() { return gfx().open; }

void set_graph_error(int code) { gfx().error = code; }

std::string_view host_failure() { return gfx().host_failure; }

// Only the state held here is reset: the host is not called, and the generation goes on counting,
// so the blanked screen shows up as a new one.
void reset_graphics() {
  Graphics& g = gfx();
  g.open = false;
  g.error = grOk;
  g.canvas().fill(BLACK);
  g.reset_state();
}

// Colours and styles stay in force; only the pixels and the current position are reset.
void cleardevice() {
  Graphics& g = gfx();
  g.canvas().fill(BLACK);
  g.state.x = g.state.y = 0;
}

int getmaxx() { return kScreenWidth - 1; }
int getmaxy() { return kScreenHeight - 1; }
int getmaxcolor() { return 15; }

void setcolor(int colour) { gfx().state.colour = colour & 0x0F; }
int getcolor() { return gfx().state.colour; }

void setfillstyle(int pattern, int colour) {
  Graphics& g = gfx();
  // USER_FILL (12) and unknown patterns fill solid.
  const int style =
      pattern >= 0 && pattern < static_cast<int>(kFillPatterns.size()) ? pattern : SOLID_FILL;
  g.state.fill_style = style;
  g.state.fill_colour = colour & 0x0F;
  // The pattern is laid out once here, so fillpoly and floodfill can use it as it stands. Any
  // change to the fill style or colour must also pass through fill.set.
  g.fill.set(kFillPatterns[static_cast<std::size_t>(style)], colour_index(colour));
}

void setlinestyle(int style, unsigned pattern, int thickness) {
  DrawingState& s = gfx().state;
  // The style is brought into 0..4 first, which keeps the table lookup below in range; the
  // caller's pattern counts only for style 4.
  s.line_style = style >= 0 && style <= kUserBitLine ? style : SOLID_LINE;
  s.line_pattern = s.line_style == kUserBitLine
                       ? static_cast<std::uint16_t>(pattern)
                       : kLinePatterns[static_cast<std::size_t>(s.line_style)];
  s.thickness = thickness == THICK_WIDTH ? THICK_WIDTH : NORM_WIDTH;
}

void settextstyle(int font, int direction, int size) {
  DrawingState& s = gfx().state;
  s.font = font;
  s.direction = direction;  // drawn horizontally in every case
  // Size 0 selects the ratios from setusercharsize, so a negative size ends up there too, and 12
  // becomes 10.
  s.char_size = std::clamp(size, 0, 10);
}

void setusercharsize(int multx, int divx, int multy, int divy) {
  DrawingState& s = gfx().state;
  s.user_mult_x = multx;
  s.user_div_x = divx;
  s.user_mult_y = multy;
  s.user_div_y = divy;
}

void moveto(int x, int y) {
  DrawingState& s = gfx().state;
  s.x = x;
  s.y = y;
}

int getx() { return gfx().state.x; }
int gety() { return gfx().state.y; }

void lineto(int x, int y) {
  DrawingState& s = gfx().state;
  styled_line(s.x, s.y, x, y);
  s.x = x;
  s.y = y;
}

void linerel(int dx, int dy) {
  const DrawingState& s = gfx().state;
  lineto(s.x + dx, s.y + dy);
}

void line(int x1, int y1, int x2, int y2) { styled_line(x1, y1, x2, y2); }

void rectangle(int left, int top, int right, int bottom) {
  styled_line(left, top, right, top);
  styled_line(right, top, right, bottom);
  styled_line(right, bottom, left, bottom);
  styled_line(left, bottom, left, top);
}

// `points` holds count x, y pairs. The outline is drawn after the fill so that it stays on top,
// and the last point is joined to the first: three points give the edges 0-1, 1-2 and 2-0.
void fillpoly(int count, const int* points) {
  if (count <= 0 || points == nullptr) return;
  Graphics& g = gfx();
  raster::fill_polygon(g.canvas(), count, points, g.fill);
  for (int i = 0; i < count; ++i) {
    const int j = i + 1 == count ? 0 : i + 1;
    styled_line(points[2 * i], points[2 * i + 1], points[2 * j], points[2 * j + 1]);
  }
}

void drawpoly(int count, const int* points) {
  if (count <= 0 || points == nullptr) return;
  // The loop below draws count - 1 lines and would leave a single point undrawn. The shape is not
  // closed, so a caller wanting that repeats the first point at the end.
  if (count == 1) {
    styled_line(points[0], points[1], points[0], points[1]);
    return;
  }
  for (int i = 0; i + 1 < count; ++i)
    styled_line(points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3]);
}

void floodfill(int x, int y, int border) {
  Graphics& g = gfx();
  raster::flood_fill(g.canvas(), x, y, colour_index(border), g.fill);
}

// Moves the current position right by the full text width, even past the screen edge, and leaves y
// alone; outtextxy does not move it.
void outtext(std::string_view text) {
  DrawingState& s = gfx().state;
  s.x += draw_text(s.x, s.y, text);
}

void outtextxy(int x, int y, std::string_view text) { draw_text(x, y, text); }

int getpixel(int x, int y) {
  if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return 0;
  // Reads the frame directly instead of through canvas(), so that looking at a pixel does not
  // count as drawing.
  return gfx().frame[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)];
}

void putpixel(int x, int y, int colour) {
  // Without the test on x a pixel past the right edge would land in the next row: x = 640, y = 0
  // has the same index as x = 0, y = 1.
  if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return;
  gfx().canvas()[static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)] =
      colour_index(colour);
}

const Framebuffer& screen() { return gfx().frame; }

std::uint64_t screen_generation() {
  Graphics& g = gfx();
  if (g.drawn) {
    ++g.generation;
    g.drawn = false;
  }
  return g.generation;
}

void draw_console_cell(int col, int row, std::uint8_t ch, int colour) {
  // A cell that does not fit entirely is skipped, which leaves columns 0..79 and rows 0..29.
  if (col < 0 || row < 0 || (col + 1) * 8 > kScreenWidth || (row + 1) * 16 > kScreenHeight) return;
  const std::uint8_t* glyph = fonts::console_glyph(ch);
  const std::uint8_t c = colour_index(colour);
  std::uint8_t* cell =
      gfx().canvas().data() + static_cast<std::ptrdiff_t>(row) * 16 * kScreenWidth + col * 8;
  // Only set bits are written, so the old background shows through the rest; a row of 0x81 colours
  // just the first and last of its eight pixels.
  for (int r = 0; r < 16; ++r, cell += kScreenWidth)
    for (int b = 0; b < 8; ++b)
      if ((glyph[r] >> (7 - b)) & 1) cell[b] = c;
}

}  // namespace orb
