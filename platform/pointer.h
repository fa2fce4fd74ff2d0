// The program's pointer, a classic arrow, as the back-ends draw it over the
// frame (never into it).
#pragma once

#include <array>
#include <string_view>

namespace orb {

inline constexpr int kPointerWidth = 11;
inline constexpr int kPointerHeight = 16;
// X black outline, o white fill, blank transparent; the hot spot is the top
// left corner.
inline constexpr std::array<std::string_view, kPointerHeight> kArrow = {
    "X          ",  //
    "XX         ",  //
    "XoX        ",  //
    "XooX       ",  //
    "XoooX      ",  //
    "XooooX     ",  //
    "XoooooX    ",  //
    "XooooooX   ",  //
    "XoooooooX  ",  //
    "XooooooooX ",  //
    "XoooooXXXXX",  //
    "XooXooX    ",  //
    "XoX XooX   ",  //
    "XX  XooX   ",  //
    "X    XooX  ",  //
    "     XXXX  ",  //
};

}  // namespace orb
