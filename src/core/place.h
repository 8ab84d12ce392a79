// Window arithmetic in physical pixels: the main window's first placement
// and the pet window's corner place and fit.
#pragma once

#include <cstdint>
#include <optional>

#include "src/core/platform.h"

namespace shell {

// Cuts toward zero to 32 bits (held at the ends; not a number: 0).
int32_t trunc32(double v);
// Rounds half away from zero to 32 bits (held at the ends; not a number: 0).
int32_t round32(double v);

// First start: 2400 logical pixels wide at most (the work area's width
// when smaller), the work area's height, centred across, at its top.
Frame first_placement(const Monitor& m);

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The pet's place: 16 logical pixels inside the work area's bottom-right
// corner for a window of 140 by 170, unless x or y is given.
Point pet_place(const Monitor& m, std::optional<int> x, std::optional<int> y);

// pet_fit: the new size (at least 1 by 1) and the position that keeps the
// bottom-right corner, held inside the work area's left and top edges.
Frame pet_fit(double w, double h, double scale, const Frame& now, const std::optional<Monitor>& m);

}  // namespace shell
