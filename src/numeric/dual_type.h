// The dual number's data: a value and its gradient. Its arithmetic, for the
// generic field code, is numeric/dual.h; this header alone is what a field
// source's interface needs.
#pragma once

namespace zembra {

/// A value and its partial derivatives along x, y and z.
template <class S>
struct DualOf {
  S value = 0.0;
  S dx = 0.0, dy = 0.0, dz = 0.0;

  constexpr DualOf() = default;
  /// A constant: zero gradient.
  constexpr DualOf(const S& v) : value(v) {}  // NOLINT: implicit on purpose
  constexpr DualOf(const S& v, const S& gx, const S& gy, const S& gz)
      : value(v), dx(gx), dy(gy), dz(gz) {}

  /// The coordinates x, y, z as duals seeded with unit gradients.
  static constexpr DualOf X(const S& x) { return {x, 1.0, 0.0, 0.0}; }
  static constexpr DualOf Y(const S& y) { return {y, 0.0, 1.0, 0.0}; }
  static constexpr DualOf Z(const S& z) { return {z, 0.0, 0.0, 1.0}; }
};

using Dual = DualOf<double>;

}  // namespace zembra
