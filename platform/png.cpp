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

void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const auto crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

struct Area {
  int left, top, width, height;
};

// Palette-indexed, 8 bits a pixel, each row led by filter byte 0.
Bytes compressed_rows(const Framebuffer& frame, const Area& area) {
  Bytes raw;
  raw.reserve(static_cast<std::size_t>(area.height) * static_cast<std::size_t>(area.width + 1));
  for (int y = area.top; y < area.top + area.height; ++y) {
    raw.push_back(0);
    const auto row = frame.begin() + y * kScreenWidth + area.left;
    raw.insert(raw.end(), row, row + area.width);
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(size);
  return packed;
}

Bytes png_bytes(const Framebuffer& frame, const Area& area) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_u32(header, static_cast<std::uint32_t>(area.width));
  put_u32(header, static_cast<std::uint32_t>(area.height));
  header.insert(header.end(), {8, 3, 0, 0, 0});  // depth 8, palette, no interlace
  put_chunk(out, "IHDR", header);
  Bytes palette;
  for (const std::uint32_t rgb : kVgaPalette) {
    palette.insert(palette.end(), {static_cast<std::uint8_t>(rgb >> 16),
                                   static_cast<std::uint8_t>(rgb >> 8),
                                   static_cast<std::uint8_t>(rgb)});
  }
  put_chunk(out, "PLTE", palette);
  put_chunk(out, "IDAT", compressed_rows(frame, area));
  put_chunk(out, "IEND", {});
  return out;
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
  const Bytes bytes = png_bytes(frame, {left, top, width, height});
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"),
                                                          &std::fclose);
  if (!file) return false;
  return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

}  // namespace orb
