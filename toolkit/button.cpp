/*
 * Paints a push-button and tests whether a point hits it. The setters only store values; draw
 * turns them into pixels, measuring the label, choosing a face width and colour, and painting
 * frame, face and label in that order, so each covers the one before. Nothing is erased or redrawn
 * by itself, so a caller that changes the state must call draw again. The hit test uses only the
 * centre and ignores the face width.
 */
#include "toolkit/button.h"

#include <array>

#include "platform/graphics.h"

namespace orb {

namespace {

using Quad = std::array<int, 8>;

// The closed four-corner polygon from (left, top) to (right, bottom).
Quad quad(int left, int top, int right, int bottom) {
  return {left, top, right, top, right, bottom, left, bottom};
}

// Face width in characters for a label of `chars` characters.
int face_chars(int chars) {
  // The width goes up in steps so that buttons with labels of similar length match: 5 characters
  // get a face of 12, and 13 get one of 16.
  if (chars <= 12) return 12;
  if (chars <= 16) return 16;
  return 20;
}

}  // namespace

button::button() { settext("Hello"); }

void button::setxy(int a, int b) {
  x = static_cast<std::int16_t>(a);
  y = static_cast<std::int16_t>(b);
}

void button::settext(std::string_view s) { set_text(text, s); }

// The highlighted colour comes first in the call but is stored in c2, the face colour for every
// state other than 0.
void button::setcols(int highlighted, int normal) {
  c2 = static_cast<std::int16_t>(highlighted);
  c1 = static_cast<std::int16_t>(normal);
}

void button::setstate(int s) { state = static_cast<std::int16_t>(s); }

void button::draw() {
  const std::string_view label = text_of(text);
  // For "Hello" at x = 320, rlen is 35 and len is 84, so the label starts at 320 - 17 + 2 = 305
  // and the face spans 278 to 362.
  rlen = static_cast<std::int16_t>(label.size() * 7);
  len = static_cast<std::int16_t>(face_chars(static_cast<int>(label.size())) * 7);
  const int half = len / 2;
  const int label_x = x - rlen / 2 + 2;
  const int face_colour = state == 0 ? c1 : c2;

  const Quad frame = quad(x - half - 4, y - 14, x + half + 4, y + 15);
  const Quad face = quad(x - half, y - 10, x + half, y + 11);
  setcolor(BLACK);
  setfillstyle(SOLID_FILL, CYAN);
  fillpoly(4, frame.data());
  setfillstyle(SOLID_FILL, face_colour);
  // USER_CHAR_SIZE hands the text scale to setusercharsize: here 5/4 in width and 2/1 in height,
  // with 9/4 in height for the highlighted label.
  settextstyle(SMALL_FONT, HORIZ_DIR, USER_CHAR_SIZE);
  setcolor(BLACK);
  drawpoly(4, face.data());
  setusercharsize(5, 4, 2, 1);

  switch (state) {
    case 0:
      fillpoly(4, face.data());
      drawpoly(4, face.data());
      outtextxy(label_x, y - 12, label);
      break;
    case 1:
      fillpoly(4, face.data());
      drawpoly(4, face.data());
      // Four short lines join the corners of the face to those of the frame and give the
      // highlighted button its bevel.
      line(x - half, y - 10, x - half - 4, y - 14);
      line(x + half, y - 10, x + half + 4, y - 14);
      line(x - half, y + 10, x - half - 4, y + 14);
      line(x + half, y + 10, x + half + 4, y + 14);
      setusercharsize(5, 4, 9, 4);
      outtextxy(label_x, y - 15, label);
      break;
    case -1: {
      // The pressed face sits two pixels lower. The frame is filled again first, or the outline
      // already drawn at y - 10 would show above it.
      const Quad pressed = quad(x - half, y - 8, x + half, y + 13);
      setfillstyle(SOLID_FILL, CYAN);
      fillpoly(4, frame.data());
      setfillstyle(SOLID_FILL, face_colour);
      fillpoly(4, pressed.data());
      drawpoly(4, pressed.data());
      setusercharsize(5, 4, 2, 1);
      outtextxy(label_x, y - 10, label);
      break;
    }
    default:
      break;
  }
  settextstyle(SMALL_FONT, HORIZ_DIR, 5);
}

int button::mouseover(int px, int py) const {
  // Even the narrowest face reaches 42 pixels from the centre, so its outer ends do not answer to
  // the mouse.
  return x - 35 < px && px < x + 35 && y - 12 < py && py < y + 12 ? 1 : 0;
}

}  // namespace orb
