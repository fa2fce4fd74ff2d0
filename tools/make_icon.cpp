// Draws ORB's icon with the program's own painters: a small window with its
// title bar and close box, and a star from the start-up rain.
//
//   orb_make_icon FOLDER SIZE...
//
// writes FOLDER/SIZExSIZE/orb.png for each SIZE, resampled from the 96-pixel
// drawing, and FOLDER/orb.indices, the drawing itself as 96x96 colour
// indices, which the program builds in as its window's icon.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "platform/graphics.h"
#include "platform/host_headless.h"
#include "platform/png.h"

namespace {

constexpr int kDrawn = 96;
constexpr int kLargest = 1024;

void draw_icon() {
  orb::use_headless_host();
  int gd = orb::DETECT, gm = 0;
  orb::initgraph(gd, gm, "");
  orb::setcolor(orb::WHITE);
  orb::drwrct(0, 0, kDrawn - 1, kDrawn - 1, orb::LIGHTBLUE);
  orb::drwrct(0, 0, kDrawn - 1, 15, orb::BLUE);
  orb::drwsqr(4, 4, 6, orb::LIGHTGRAY, 0);
  orb::drwsqr(kDrawn - 14, 2, 11, orb::BLUE, 1);
  orb::setcolor(orb::RED);
  orb::star().draw(4, 13, orb::YELLOW);
}

std::vector<std::uint8_t> drawn_indices() {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < kDrawn; ++y) {
    const auto row = orb::screen().begin() + y * orb::kScreenWidth;
    out.insert(out.end(), row, row + kDrawn);
  }
  return out;
}

// How much of output pixel `out_pixel` source pixel `from_pixel` covers, along
// one axis, when `from` source pixels are laid over `to` output pixels (both
// counted in units of 1 / (from * to) of the whole).
int overlap(int out_pixel, int from_pixel, int from, int to) {
  const int start = std::max(out_pixel * from, from_pixel * to);
  const int end = std::min((out_pixel + 1) * from, (from_pixel + 1) * to);
  return std::max(0, end - start);
}

// The drawing at `size` pixels a side: each output pixel is the average of
// the area of the drawing it covers, so the drawing keeps its shape at any size.
std::vector<std::uint32_t> resampled(const std::vector<std::uint8_t>& indices, int size) {
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  const int area = kDrawn * kDrawn;
  for (int oy = 0; oy < size; ++oy) {
    for (int ox = 0; ox < size; ++ox) {
      std::uint32_t sum[3] = {0, 0, 0};
      for (int sy = oy * kDrawn / size; sy <= ((oy + 1) * kDrawn - 1) / size; ++sy) {
        for (int sx = ox * kDrawn / size; sx <= ((ox + 1) * kDrawn - 1) / size; ++sx) {
          const auto weight = static_cast<std::uint32_t>(overlap(ox, sx, kDrawn, size) *
                                                         overlap(oy, sy, kDrawn, size));
          const std::uint32_t rgb =
              orb::kVgaPalette[indices[static_cast<std::size_t>(sy * kDrawn + sx)] & 15u];
          for (int c = 0; c < 3; ++c) sum[c] += weight * ((rgb >> (16 - 8 * c)) & 0xFFu);
        }
      }
      std::uint32_t rgb = 0;
      for (int c = 0; c < 3; ++c) rgb = (rgb << 8) | ((sum[c] + area / 2) / area);
      out.push_back(rgb);
    }
  }
  return out;
}

bool write_indices(const std::vector<std::uint8_t>& indices, const std::string& path) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(indices.data()),
             static_cast<std::streamsize>(indices.size()));
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (argc < 3 || std::any_of(sizes.begin(), sizes.end(),
                              [](int size) { return size < 1 || size > kLargest; })) {
    std::cerr << "usage: orb_make_icon FOLDER SIZE... (sizes 1 to " << kLargest << ")\n";
    return 2;
  }
  const std::string folder = argv[1];
  draw_icon();
  const std::vector<std::uint8_t> indices = drawn_indices();
  std::string path = folder + "/orb.indices";
  if (!write_indices(indices, path)) {
    std::cerr << "cannot write " << path << "\n";
    return 1;
  }
  for (const int size : sizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    path = folder + "/" + name + "/orb.png";
    if (!orb::write_rgb_png(resampled(indices, size), size, size, path)) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
