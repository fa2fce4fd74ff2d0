/*
 * Builds a PNG file in memory and writes it out in one go. Both kinds of picture take the same
 * path: the public functions check the size and lay out rows, each led by a filter byte, then
 * png_bytes() wraps them in chunks and write_bytes() saves the result. A frame keeps its pixel
 * bytes as palette indexes, while an RGB picture passes an empty palette, which selects the colour
 * type.
 */
#include "platform/png.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace orb {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first, as PNG stores its numbers: 640 becomes 00 00 02 80.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, but the checksum covers type and data, hence `start` after the
// length. An empty IEND has length 0 and a checksum of its four letters.
void put_chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

void put_rgb(Bytes& out, std::uint32_t rgb) {
  out.insert(out.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                         static_cast<std::uint8_t>(rgb)});
}

Bytes deflated(const Bytes& raw) {
  // The worst case for this input, so compress2 has room enough; it then sets `size` to the bytes
  // really used.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(size);
  return packed;
}

// `rows`: each row led by filter byte 0; `palette` empty for 8-bit RGB.
Bytes png_bytes(int width, int height, const Bytes& palette, const Bytes& rows) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  const std::uint8_t colour_type = palette.empty() ? 2 : 3;  // RGB or palette
  header.insert(header.end(), {8, colour_type, 0, 0, 0});    // depth 8, no interlace
  put_chunk(out, "IHDR", header);
  if (!palette.empty()) put_chunk(out, "PLTE", palette);
  put_chunk(out, "IDAT", deflated(rows));
  put_chunk(out, "IEND", {});
  return out;
}

bool write_bytes(const Bytes& bytes, const std::string& path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"),
                                                          &std::fclose);
  if (!file) return false;
  // Closing flushes what is still buffered, so its result counts too. release() keeps the deleter
  // from closing twice; after a short write the deleter does the closing.
  return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
         std::fclose(file.release()) == 0;
}

}  // namespace

bool write_png(const Framebuffer& frame, const std::string& path) {
  return write_png(frame, 0, 0, kScreenWidth, kScreenHeight, path);
}

bool write_png(const Framebuffer& frame, int left, int top, int width, int height,
               const std::string& path) {
  const bool on_screen = left >= 0 && top >= 0 && width > 0 && height > 0 &&
                         left + width <= kScreenWidth && top + height <= kScreenHeight;
  if (!on_screen) return false;
  Bytes rows;
  rows.reserve(static_cast<std::size_t>(height) * static_cast<std::size_t>(width + 1));
  for (int y = top; y < top + height; ++y) {
    rows.push_back(0);
    const auto row = frame.begin() + y * kScreenWidth + left;
    rows.insert(rows.end(), row, row + width);
  }
  Bytes palette;
  // The palette goes in whole, whatever colours the part uses, so that the pixel bytes serve as
  // indexes unchanged.
  for (const std::uint32_t rgb : kVgaPalette) put_rgb(palette, rgb);
  return write_bytes(png_bytes(width, height, palette, rows), path);
}

bool write_rgb_png(const std::vector<std::uint32_t>& rgb, int width, int height,
                   const std::string& path) {
  if (width <= 0 || height <= 0 ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return false;
  Bytes rows;
  rows.reserve(static_cast<std::size_t>(height) * static_cast<std::size_t>(3 * width + 1));
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    // A row starts at each multiple of the width: for width 3, before pixels 0, 3, 6.
    if (i % static_cast<std::size_t>(width) == 0) rows.push_back(0);
    put_rgb(rows, rgb[i]);
  }
  return write_bytes(png_bytes(width, height, {}, rows), path);
}

}  // namespace orb
