#include "platform/host_frame.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORB_PSHUFB 1
#endif

namespace orb {

ArgbPalette vga_argb_palette() {
  ArgbPalette argb{};
  for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | kVgaPalette[i];
  return argb;
}

namespace {

// Converts `rows` whole rows from `in` (rows kScreenWidth apart) to `out`
// (rows `pitch` apart).
using RowsConverter = void (*)(const std::uint8_t* in, int rows, std::uint32_t* out,
                               std::size_t pitch, const ArgbPalette& palette);

// One pixel at a time: a load of the index, one of the colour, one store.
void rows_to_argb_plain(const std::uint8_t* __restrict in, int rows, std::uint32_t* __restrict out,
                        std::size_t pitch, const ArgbPalette& palette) {
  const ArgbPalette local = palette;  // kept in registers, not reloaded after each store
  for (int row = 0; row < rows; ++row, in += kScreenWidth, out += pitch)
    for (int x = 0; x < kScreenWidth; ++x) out[x] = local[in[x] & 15u];
}

#ifdef ORB_PSHUFB
// Sixteen pixels at a time: the palette's four bytes lie in four registers
// of 16 entries each, and one byte shuffle looks up one byte of all sixteen
// colours; interleaving the four results gives the sixteen ARGB pixels.
__attribute__((target("ssse3"))) void rows_to_argb_shuffled(const std::uint8_t* in, int rows,
                                                            std::uint32_t* out, std::size_t pitch,
                                                            const ArgbPalette& palette) {
  alignas(16) std::uint8_t planes[4][16];
  for (int i = 0; i < 16; ++i)
    for (int b = 0; b < 4; ++b) planes[b][i] = static_cast<std::uint8_t>(palette[i] >> (8 * b));
  const __m128i blue = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[0]));
  const __m128i green = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[1]));
  const __m128i red = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[2]));
  const __m128i alpha = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[3]));
  const __m128i low_nibble = _mm_set1_epi8(15);
  static_assert(kScreenWidth % 16 == 0);
  for (int row = 0; row < rows; ++row, in += kScreenWidth, out += pitch) {
    for (int x = 0; x < kScreenWidth; x += 16) {
      const __m128i index =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), low_nibble);
      const __m128i b = _mm_shuffle_epi8(blue, index), g = _mm_shuffle_epi8(green, index);
      const __m128i r = _mm_shuffle_epi8(red, index), a = _mm_shuffle_epi8(alpha, index);
      const __m128i bg_low = _mm_unpacklo_epi8(b, g), bg_high = _mm_unpackhi_epi8(b, g);
      const __m128i ra_low = _mm_unpacklo_epi8(r, a), ra_high = _mm_unpackhi_epi8(r, a);
      auto* to = reinterpret_cast<__m128i*>(out + x);
      _mm_storeu_si128(to + 0, _mm_unpacklo_epi16(bg_low, ra_low));
      _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(bg_low, ra_low));
      _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(bg_high, ra_high));
      _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(bg_high, ra_high));
    }
  }
}
#endif

RowsConverter best_converter() {
#ifdef ORB_PSHUFB
  if (__builtin_cpu_supports("ssse3")) return rows_to_argb_shuffled;
#endif
  return rows_to_argb_plain;
}

}  // namespace

void frame_rows_to_argb(const Framebuffer& frame, int first, int count, const ArgbPalette& palette,
                        std::uint32_t* out, std::size_t pitch_pixels) {
  static const RowsConverter convert = best_converter();
  if (first < 0 || count <= 0 || first + count > kScreenHeight) return;
  convert(frame.data() + static_cast<std::size_t>(first) * kScreenWidth, count, out, pitch_pixels,
          palette);
}

}  // namespace orb
