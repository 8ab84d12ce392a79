/*
 * Works out window positions and sizes in physical pixels from a monitor's work area and scale,
 * using the arguments alone and keeping no state.
 */
#include "src/core/place.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace shell {

namespace {
constexpr double LO = std::numeric_limits<int32_t>::min();
constexpr double HI = std::numeric_limits<int32_t>::max();
}  // namespace

int32_t trunc32(double v) {
  // NaN would pass through the clamp, and casting it or an out-of-range double to an integer is
  // undefined, so both are dealt with before the cast.
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), LO, HI));
}

int32_t round32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::round(v), LO, HI));
}

Frame first_placement(const Monitor& m) {
  double want = std::clamp(2400.0 * m.scale, 0.0, 4294967295.0);
  long long w = static_cast<long long>(want);
  if (m.w < w) w = m.w;
  Frame f;
  f.w = static_cast<int>(w);
  f.h = m.h;
  f.x = m.x + (m.w - f.w) / 2;
  f.y = m.y;
  return f;
}

Point pet_place(const Monitor& m, std::optional<int> x, std::optional<int> y) {
  const double s = m.scale;
  Point p;
  p.x = x ? *x : m.x + m.w - trunc32(140 * s) - trunc32(16 * s);
  p.y = y ? *y : m.y + m.h - trunc32(170 * s) - trunc32(16 * s);
  return p;
}

Frame pet_fit(double w, double h, double scale, const Frame& now, const std::optional<Monitor>& m) {
  int nw = round32(w * scale), nh = round32(h * scale);
  Frame f;
  f.w = std::max(nw, 1);
  f.h = std::max(nh, 1);
  f.x = now.x + now.w - nw;
  f.y = now.y + now.h - nh;
  // Done last, so the left and top edges win over the kept corner: x 100 and width 200 growing to
  // 400 gives -100, held at 0 when the area starts there.
  if (m) {
    f.x = std::max(f.x, m->x);
    f.y = std::max(f.y, m->y);
  }
  return f;
}

}  // namespace shell
