// The toolkit's push-button: a label on a coloured face inside a CYAN frame,
// drawn around its centre, normal (0), highlighted (1) or pressed (-1).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/text_field.h"  // the label is a fixed text field

namespace orb {

class button {
 public:
  std::array<char, 21> text{};
  std::int16_t x = 320, y = 240;
  std::int16_t rlen = 0;  // label width, 7 pixels per character
  std::int16_t len = 0;   // face width: 84, 112 or 140
  std::int16_t state = 0;
  std::int16_t c1 = 4;   // face in state 0
  std::int16_t c2 = 14;  // face in states 1 and -1

  button();
  void setxy(int a, int b);
  void settext(std::string_view s);
  void setcols(int highlighted, int normal);
  void setstate(int s);
  // Leaves colour BLACK, fill solid in the face colour, small font size 5.
  void draw();
  // 1 inside the fixed 69x23 hit area around the centre (strict), else 0.
  int mouseover(int px, int py) const;
};

}  // namespace orb
