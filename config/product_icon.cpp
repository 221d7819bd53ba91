#include "product_icon.hpp"

#include <algorithm>
#include <cmath>

namespace kv {

std::vector<std::uint8_t> draw_product_icon(int size) {
  // Drawn on a 32-unit grid, so every size shows the same picture.
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(size) * size * 4, 0);
  const double unit = size / 32.0;
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t* px = &icon[(static_cast<std::size_t>(y) * size + x) * 4];
      double dx = std::max(std::abs(x - c) - 11.0 * unit, 0.0);
      double dy = std::max(std::abs(y - c) - 11.0 * unit, 0.0);
      if (std::hypot(dx, dy) > 4.5 * unit) continue;
      double r = std::hypot(x - c, y - c) / unit;
      double t = static_cast<double>(x) / (size - 1);
      bool ring = r > 7.0 && r < 10.5;
      px[0] = ring ? static_cast<std::uint8_t>(167 * (1 - t) + 56 * t) : 8;
      px[1] = ring ? static_cast<std::uint8_t>(139 * (1 - t) + 189 * t) : 18;
      px[2] = ring ? static_cast<std::uint8_t>(250 * (1 - t) + 248 * t) : 35;
      px[3] = 255;
      if (r < 3.0) {
        px[0] = 52;
        px[1] = 211;
        px[2] = 153;
      }
    }
  }
  return icon;
}

}  // namespace kv
