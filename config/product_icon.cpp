#include "product_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kv {
namespace {

struct Point {
  double x;
  double y;
};

// A cubic Bezier curve as `steps` straight pieces, without its start point.
void add_curve(std::vector<Point>& path, Point p1, Point p2, Point p3, int steps = 12) {
  const Point p0 = path.back();
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const double u = 1 - t;
    path.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                    u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
  }
}

// The shield with a check mark that the app shows beside its name, on a
// 24-unit grid: the outline as one closed line.
std::vector<Point> shield_outline() {
  std::vector<Point> path{{20, 13}};
  add_curve(path, {20, 18}, {16.5, 20.5}, {12.34, 21.95});
  path.push_back({11.67, 21.94});
  add_curve(path, {7.5, 20.5}, {4, 18}, {4, 13});
  path.push_back({4, 6});
  path.push_back({4.3, 5.3});
  path.push_back({5, 5});
  add_curve(path, {7, 5}, {9.5, 3.8}, {11.24, 2.28});
  path.push_back({12, 2.0});
  path.push_back({12.76, 2.28});
  add_curve(path, {14.51, 3.81}, {17, 5}, {19, 5});
  path.push_back({19.7, 5.3});
  path.push_back({20, 6});
  path.push_back({20, 13});
  return path;
}

constexpr std::array<Point, 3> kCheck = {{{9, 12}, {11, 14}, {15, 10}}};

double distance_to_segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  const double t = length == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

template <typename Path>
double distance_to_line(Point p, const Path& path) {
  double best = 1e9;
  for (std::size_t i = 1; i < path.size(); ++i) best = std::min(best, distance_to_segment(p, path[i - 1], path[i]));
  return best;
}

bool inside(Point p, const std::vector<Point>& outline) {
  bool in = false;
  for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    const Point a = outline[i];
    const Point b = outline[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

void blend(std::uint8_t* px, const std::array<double, 3>& colour, double alpha) {
  for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(std::lround(px[c] * (1 - alpha) + colour[c] * alpha));
}

}  // namespace

std::vector<std::uint8_t> draw_product_icon(int size) {
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(size) * size * 4, 0);
  // The tile is drawn on a 32-unit grid, so every size shows the same picture.
  const double unit = size / 32.0;
  const double c = (size - 1) / 2.0;
  // The 24-unit shield fills 21 of the tile's 32 units, centred.
  const double scale = unit * 21.0 / 24.0;
  const double stroke = 1.0 * scale;  // half of the shield's 2-unit line
  const auto outline = shield_outline();
  const std::array<double, 3> sky = {125, 211, 252};
  const std::array<double, 3> green = {52, 211, 153};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t* px = &icon[(static_cast<std::size_t>(y) * size + x) * 4];
      double dx = std::max(std::abs(x - c) - 11.0 * unit, 0.0);
      double dy = std::max(std::abs(y - c) - 11.0 * unit, 0.0);
      if (std::hypot(dx, dy) > 4.5 * unit) continue;
      px[0] = 8;
      px[1] = 18;
      px[2] = 35;
      px[3] = 255;
      const Point p{(x - c) / scale + 12.0, (y - c) / scale + 12.0};
      if (inside(p, outline)) blend(px, sky, 0.14);
      // Edges covered by the share of the pixel inside the line.
      const double edge = std::clamp(stroke + 0.5 - distance_to_line(p, outline) * scale, 0.0, 1.0);
      blend(px, sky, edge);
      const double tick = std::clamp(stroke + 0.5 - distance_to_line(p, kCheck) * scale, 0.0, 1.0);
      blend(px, green, tick);
    }
  }
  return icon;
}

}  // namespace kv
