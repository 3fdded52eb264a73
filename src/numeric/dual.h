// A forward-mode dual number with a gradient in x, y and z, for the generic
// field code: the field's value (the same bits as the double field, since it
// is computed by the same operations) together with its exact gradient.
#pragma once

#include <cmath>

#include "primitives/r_functions.h"

namespace zembra {

/// A value and its partial derivatives along x, y and z.
struct Dual {
  double value = 0.0;
  double dx = 0.0, dy = 0.0, dz = 0.0;

  constexpr Dual() = default;
  /// A constant: zero gradient.
  constexpr Dual(double v) : value(v) {}  // NOLINT: implicit on purpose
  constexpr Dual(double v, double gx, double gy, double gz) : value(v), dx(gx), dy(gy), dz(gz) {}

  /// The coordinates x, y, z as duals seeded with unit gradients.
  static constexpr Dual X(double x) { return {x, 1.0, 0.0, 0.0}; }
  static constexpr Dual Y(double y) { return {y, 0.0, 1.0, 0.0}; }
  static constexpr Dual Z(double z) { return {z, 0.0, 0.0, 1.0}; }
};

inline Dual operator-(const Dual& a) { return {-a.value, -a.dx, -a.dy, -a.dz}; }

inline Dual operator+(const Dual& a, const Dual& b) {
  return {a.value + b.value, a.dx + b.dx, a.dy + b.dy, a.dz + b.dz};
}

inline Dual operator-(const Dual& a, const Dual& b) {
  return {a.value - b.value, a.dx - b.dx, a.dy - b.dy, a.dz - b.dz};
}

inline Dual operator*(const Dual& a, const Dual& b) {
  return {a.value * b.value, a.dx * b.value + a.value * b.dx, a.dy * b.value + a.value * b.dy,
          a.dz * b.value + a.value * b.dz};
}

inline Dual operator+(const Dual& a, double b) { return {a.value + b, a.dx, a.dy, a.dz}; }
inline Dual operator+(double a, const Dual& b) { return {a + b.value, b.dx, b.dy, b.dz}; }
inline Dual operator-(const Dual& a, double b) { return {a.value - b, a.dx, a.dy, a.dz}; }
inline Dual operator-(double a, const Dual& b) { return {a - b.value, -b.dx, -b.dy, -b.dz}; }
inline Dual operator*(const Dual& a, double k) {
  return {a.value * k, a.dx * k, a.dy * k, a.dz * k};
}
inline Dual operator*(double k, const Dual& a) {
  return {k * a.value, k * a.dx, k * a.dy, k * a.dz};
}

/// The square, value e·e as for doubles.
inline Dual Sq(const Dual& e) {
  const double twice = e.value + e.value;
  return {e.value * e.value, twice * e.dx, twice * e.dy, twice * e.dz};
}

/// Square root. Where the root is zero its gradient is taken as zero: every
/// root the models take is of a sum of squares, whose own gradient vanishes
/// there, and zero is a subgradient of the distance it measures (a plain
/// 0.5 / root would give 0 · ∞ = NaN and spoil the whole field's gradient).
inline Dual Sqrt(const Dual& e) {
  const double root = std::sqrt(e.value);
  if (root == 0.0) return {root, 0.0, 0.0, 0.0};
  const double scale = 0.5 / root;
  return {root, e.dx * scale, e.dy * scale, e.dz * scale};
}

}  // namespace zembra
