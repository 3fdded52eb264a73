// The interval dual number's data: an enclosure of a value and of its
// partial derivatives. Its arithmetic is numeric/interval_dual.h; this header
// alone is what a field source's interface needs.
#pragma once

#include "numeric/interval_type.h"

namespace zembra {

/// An enclosure of a value and of its partial derivatives along x, y, z.
struct IntervalDual {
  Interval value;
  Interval dx, dy, dz;

  constexpr IntervalDual() = default;
  /// A constant: zero gradient.
  constexpr IntervalDual(double v) : value(v) {}  // NOLINT: implicit on purpose
  constexpr IntervalDual(const Interval& v, const Interval& gx, const Interval& gy,
                         const Interval& gz)
      : value(v), dx(gx), dy(gy), dz(gz) {}

  /// The coordinates over a box's sides, seeded with unit gradients.
  static constexpr IntervalDual X(const Interval& x) { return {x, 1.0, 0.0, 0.0}; }
  static constexpr IntervalDual Y(const Interval& y) { return {y, 0.0, 1.0, 0.0}; }
  static constexpr IntervalDual Z(const Interval& z) { return {z, 0.0, 0.0, 1.0}; }
};

}  // namespace zembra
