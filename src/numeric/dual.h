// A forward-mode dual number with a gradient in x, y and z, for the generic
// field code: the field's value (the same bits as the double field, since it
// is computed by the same operations) together with its exact gradient.
//
// Generic over its scalar S: a double (Dual), or lanes of doubles
// (src/batch/lanes.h), one point per lane with each lane's bits those of Dual.
#pragma once

#include <cmath>

#include "numeric/lane_ops.h"
#include "primitives/r_functions.h"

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

template <class S>
inline DualOf<S> operator-(const DualOf<S>& a) {
  return {-a.value, -a.dx, -a.dy, -a.dz};
}

template <class S>
inline DualOf<S> operator+(const DualOf<S>& a, const DualOf<S>& b) {
  return {a.value + b.value, a.dx + b.dx, a.dy + b.dy, a.dz + b.dz};
}

template <class S>
inline DualOf<S> operator-(const DualOf<S>& a, const DualOf<S>& b) {
  return {a.value - b.value, a.dx - b.dx, a.dy - b.dy, a.dz - b.dz};
}

template <class S>
inline DualOf<S> operator*(const DualOf<S>& a, const DualOf<S>& b) {
  return {a.value * b.value, a.dx * b.value + a.value * b.dx, a.dy * b.value + a.value * b.dy,
          a.dz * b.value + a.value * b.dz};
}

template <class S>
inline DualOf<S> operator+(const DualOf<S>& a, double b) {
  return {a.value + b, a.dx, a.dy, a.dz};
}
template <class S>
inline DualOf<S> operator+(double a, const DualOf<S>& b) {
  return {a + b.value, b.dx, b.dy, b.dz};
}
template <class S>
inline DualOf<S> operator-(const DualOf<S>& a, double b) {
  return {a.value - b, a.dx, a.dy, a.dz};
}
template <class S>
inline DualOf<S> operator-(double a, const DualOf<S>& b) {
  return {a - b.value, -b.dx, -b.dy, -b.dz};
}
template <class S>
inline DualOf<S> operator*(const DualOf<S>& a, double k) {
  return {a.value * k, a.dx * k, a.dy * k, a.dz * k};
}
template <class S>
inline DualOf<S> operator*(double k, const DualOf<S>& a) {
  return {k * a.value, k * a.dx, k * a.dy, k * a.dz};
}

/// The square, value e·e as for doubles.
template <class S>
inline DualOf<S> Sq(const DualOf<S>& e) {
  const S twice = e.value + e.value;
  return {e.value * e.value, twice * e.dx, twice * e.dy, twice * e.dz};
}

/// Square root. Where the root is zero its gradient is taken as zero: every
/// root the models take is of a sum of squares, whose own gradient vanishes
/// there, and zero is a subgradient of the distance it measures (a plain
/// 0.5 / root would give 0 · ∞ = NaN and spoil the whole field's gradient).
template <class S>
inline DualOf<S> Sqrt(const DualOf<S>& e) {
  const S root = Sqrt(e.value);
  const auto flat = root == 0.0;
  const S scale = 0.5 / root;
  return {root, Select(flat, 0.0, e.dx * scale), Select(flat, 0.0, e.dy * scale),
          Select(flat, 0.0, e.dz * scale)};
}

}  // namespace zembra
