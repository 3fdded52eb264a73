// A forward-mode dual number with a gradient in x, y and z, for the generic
// field code: the field's value (the same bits as the double field, since it
// is computed by the same operations) together with its exact gradient.
//
// Generic over its scalar S: a double (Dual), or lanes of doubles
// (src/batch/lanes.h), one point per lane with each lane's bits those of Dual.
#pragma once

#include <cmath>

#include "numeric/dual_type.h"
#include "numeric/lane_ops.h"
#include "primitives/r_functions.h"

namespace zembra {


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
