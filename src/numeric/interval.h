// An interval type for the generic field code: an enclosure of every value
// the double field takes over a box of points. Never wrong, reasonably tight.
//
// Why it never misses a value of the double field: round-to-nearest is
// monotone, so for +, −, ·, Sq and Sqrt the double result at any point of
// the operands lies between the double results at their ends; each end is
// then widened outwards by one ulp, which also covers the exact real value.
// The R-functions are monotone in both operands as real functions but not
// quite once rounded, so their range comes from two corner evaluations of
// the same double R-function, widened by a bound on its rounding error (see
// RFunctionSlack). Whatever gives NaN (∞ − ∞, 0 · ∞) or could overflow a
// square gives the whole line, which claims nothing about the sign.
//
// Generic over its scalar S: a double (Interval), or lanes of doubles
// (src/batch/lanes.h) holding one interval per lane. Every operation is
// written once for both, without branches on S: where one double could take
// a shortcut, every case is computed and the lane-wise Select keeps the one
// that applies (numeric/lane_ops.h), so each lane has the bits of Interval.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "numeric/interval_type.h"
#include "numeric/lane_ops.h"
#include "primitives/r_functions.h"
#include "primitives/torus.h"

namespace zembra {

/// A closed interval [lo, hi] of S, lo ≤ hi; never NaN when built from
/// non-NaN ends by the operations below.

namespace interval_detail {

// The next double above `value`: std::nextafter(value, +∞), inlined. Enclosures
// widen every result, so this runs twice per operation; the library call was
// a third of a render's time. Lanes have their own Up, lane by lane the same.
inline double Up(double value) {
  if (!(value < INFINITY)) return value;                               // +∞ and NaN stay
  if (value == 0.0) return std::numeric_limits<double>::denorm_min();  // either zero
  // memcpy rather than std::bit_cast, which emscripten's C++ library lacks;
  // both compile to one move.
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits = value > 0.0 ? bits + 1 : bits - 1;
  double next;
  std::memcpy(&next, &bits, sizeof next);
  return next;
}
/// The next double below `value`: std::nextafter(value, −∞), inlined.
inline double Down(double value) { return -Up(-value); }

/// a where `pick` holds, else b (lane-wise for lanes).
template <class S, class M>
inline IntervalOf<S> Choose(const M& pick, const IntervalOf<S>& a, const IntervalOf<S>& b) {
  return {Select(pick, a.lo, b.lo), Select(pick, a.hi, b.hi)};
}

/// [lo, hi] widened by one ulp at both ends; the whole line if either is NaN.
template <class S>
inline IntervalOf<S> Widened(const S& lo, const S& hi) {
  return Choose(IsNan(lo) || IsNan(hi), IntervalOf<S>::Entire(), IntervalOf<S>(Down(lo), Up(hi)));
}

/// True where either end is NaN.
template <class S>
inline auto HasNan(const IntervalOf<S>& e) {
  return IsNan(e.lo) || IsNan(e.hi);
}

}  // namespace interval_detail

template <class S>
inline IntervalOf<S> operator-(const IntervalOf<S>& a) {
  return {-a.hi, -a.lo};
}

template <class S>
inline IntervalOf<S> operator+(const IntervalOf<S>& a, const IntervalOf<S>& b) {
  return interval_detail::Widened(a.lo + b.lo, a.hi + b.hi);
}

template <class S>
inline IntervalOf<S> operator-(const IntervalOf<S>& a, const IntervalOf<S>& b) {
  return interval_detail::Widened(a.lo - b.hi, a.hi - b.lo);
}

template <class S>
inline IntervalOf<S> operator*(const IntervalOf<S>& a, const IntervalOf<S>& b) {
  const S p1 = a.lo * b.lo, p2 = a.lo * b.hi, p3 = a.hi * b.lo, p4 = a.hi * b.hi;
  // Min and Max, like std::min and std::max, may drop a NaN; 0 · ∞ must not pass unseen.
  const auto nan = IsNan(p1) || IsNan(p2) || IsNan(p3) || IsNan(p4);
  return interval_detail::Choose(
      nan, IntervalOf<S>::Entire(),
      interval_detail::Widened(Min(Min(p1, p2), Min(p3, p4)), Max(Max(p1, p2), Max(p3, p4))));
}

template <class S>
inline IntervalOf<S> operator+(const IntervalOf<S>& a, double b) {
  return a + IntervalOf<S>(b);
}
template <class S>
inline IntervalOf<S> operator+(double a, const IntervalOf<S>& b) {
  return IntervalOf<S>(a) + b;
}
template <class S>
inline IntervalOf<S> operator-(const IntervalOf<S>& a, double b) {
  return a - IntervalOf<S>(b);
}
template <class S>
inline IntervalOf<S> operator-(double a, const IntervalOf<S>& b) {
  return IntervalOf<S>(a) - b;
}

// The factor is one number for every lane, so its sign may branch.
template <class S>
inline IntervalOf<S> operator*(const IntervalOf<S>& a, double k) {
  return k >= 0.0 ? interval_detail::Widened<S>(a.lo * k, a.hi * k)
                  : interval_detail::Widened<S>(a.hi * k, a.lo * k);
}
template <class S>
inline IntervalOf<S> operator*(double k, const IntervalOf<S>& a) {
  return a * k;
}

/// The tight square: never negative, and [0, …] when the interval holds zero.
template <class S>
inline IntervalOf<S> Sq(const IntervalOf<S>& e) {
  using interval_detail::Choose;
  using interval_detail::Up;
  const S lo_sq = e.lo * e.lo, hi_sq = e.hi * e.hi;
  const auto non_negative = e.lo >= 0.0;
  const IntervalOf<S> one_side = interval_detail::Widened(Select(non_negative, lo_sq, hi_sq),
                                                          Select(non_negative, hi_sq, lo_sq));
  const S m = Max(-e.lo, e.hi);
  const IntervalOf<S> across_zero(0.0, Up(m * m));
  return Choose(interval_detail::HasNan(e), IntervalOf<S>::Entire(),
                Choose(non_negative || e.hi <= 0.0, one_side, across_zero));
}

/// Square root over the non-negative part of the interval (the models take
/// roots of sums of squares only, never of a negative double).
template <class S>
inline IntervalOf<S> Sqrt(const IntervalOf<S>& e) {
  using interval_detail::Down;
  using interval_detail::Up;
  const S lo = Select(e.lo > 0.0, Down(Sqrt(e.lo)), 0.0);
  const IntervalOf<S> root(Max(lo, 0.0), Up(Sqrt(Max(e.hi, 0.0))));
  return interval_detail::Choose(interval_detail::HasNan(e), IntervalOf<S>::Entire(), root);
}

namespace interval_detail {

// Operands beyond this magnitude could overflow a square.
inline constexpr double kLargestSafeOperand = 0x1p500;

// The largest |value| over the interval.
template <class S>
inline S Magnitude(const IntervalOf<S>& e) {
  return Max(Abs(e.lo), Abs(e.hi));
}

// A bound on |double R-function − exact R-function| at one corner plus the
// same at any point of a × b, both R-functions, for operands up to the safe
// magnitude. With M = max|a| + max|b| and u = 2⁻⁵³, each of a + b, the two
// squares and their sum, the root and the final sum or difference rounds
// once: at most 5·u·M per evaluation, so 10·u·M for two; 2⁻⁴⁹·M = 16·u·M
// leaves room for the second-order terms. Squares of operands below 2⁻⁵¹¹
// lose bits to underflow: at most 3·2⁻¹⁰⁷⁵ absolutely in their sum, hence at
// most sqrt(3·2⁻¹⁰⁷⁵) < 2⁻⁵³⁶ in the root, which the absolute 2⁻⁵²⁰ covers.
template <class S>
inline S RFunctionSlack(const IntervalOf<S>& a, const IntervalOf<S>& b) {
  return (Magnitude(a) + Magnitude(b)) * 0x1p-49 + 0x1p-520;
}

// The corner range [low, high] of a monotone R-function, widened by its slack.
template <class S>
inline IntervalOf<S> CornerRange(const IntervalOf<S>& a, const IntervalOf<S>& b, const S& low,
                                 const S& high) {
  const S largest = Max(Magnitude(a), Magnitude(b));
  const S slack = RFunctionSlack(a, b);
  return Choose(!(largest <= kLargestSafeOperand) || IsNan(low) || IsNan(high),
                IntervalOf<S>::Entire(), IntervalOf<S>(Down(low - slack), Up(high + slack)));
}

}  // namespace interval_detail

/// The range of RIntersect over a × b, from its corners (it is monotone).
template <class S>
inline IntervalOf<S> RIntersect(const IntervalOf<S>& a, const IntervalOf<S>& b) {
  return interval_detail::CornerRange(a, b, RIntersect(a.lo, b.lo), RIntersect(a.hi, b.hi));
}

/// The range of RUnion over a × b, from its corners (it is monotone).
template <class S>
inline IntervalOf<S> RUnion(const IntervalOf<S>& a, const IntervalOf<S>& b) {
  return interval_detail::CornerRange(a, b, RUnion(a.lo, b.lo), RUnion(a.hi, b.hi));
}

namespace interval_detail {

// The range of every double torus field over its operands: lead − h² +
// 2R·ρ − ρ², ρ² ranging over `rho_sq` and h² over `height_sq`, as one
// function of ρ² (it rises to its peak R² at ρ² = R² and falls beyond).
// The double sums differ from that real value by at most eight roundings,
// each of at most u = 2⁻⁵³ times the largest term M, and the bounds below
// are themselves computed with a few more: 2⁻⁴⁸·M = 32·u·M covers both.
// Squares below 2⁻⁵¹¹ lose at most 2⁻¹⁰⁷⁴ each to underflow, which the
// absolute 2⁻¹⁰⁰⁰ covers.
template <class S>
inline IntervalOf<S> TorusRange(double lead, const IntervalOf<S>& height_sq,
                                const IntervalOf<S>& rho_sq, double two_ring, const S& magnitude) {
  const S rho_low = Max(rho_sq.lo, 0.0), rho_high = Max(rho_sq.hi, 0.0);
  const S largest = magnitude + std::fabs(two_ring) * Sqrt(rho_high);
  const auto ridge = [two_ring](const S& r) { return two_ring * Sqrt(r) - r; };
  const S ridge_at_low = ridge(rho_low), ridge_at_high = ridge(rho_high);
  const S ridge_low = Min(ridge_at_low, ridge_at_high);
  const S ridge_sides = Max(ridge_at_low, ridge_at_high);
  const double peak = 0.25 * two_ring * two_ring;
  const S ridge_high =
      Select(rho_low <= peak && peak <= rho_high, Max(ridge_sides, peak), ridge_sides);
  const S slack = largest * 0x1p-48 + 0x1p-1000;
  return Choose(HasNan(height_sq) || HasNan(rho_sq) || !(largest <= kLargestSafeOperand),
                IntervalOf<S>::Entire(),
                IntervalOf<S>(Down(lead - height_sq.hi + ridge_low - slack),
                              Up(lead - height_sq.lo + ridge_high + slack)));
}

}  // namespace interval_detail

/// The range of the torus over its operands, ρ² = a + b taken as one operand.
template <class S>
inline IntervalOf<S> TorusHeightFirst(double tube_sq, const IntervalOf<S>& height_sq,
                                      const IntervalOf<S>& a, const IntervalOf<S>& b,
                                      double ring_sq, double two_ring) {
  using interval_detail::Magnitude;
  return interval_detail::TorusRange(
      tube_sq - ring_sq, height_sq, a + b, two_ring,
      std::fabs(tube_sq) + Magnitude(height_sq) + Magnitude(a) + Magnitude(b) + std::fabs(ring_sq));
}

/// The range of the torus over its operands, ρ² = a + b taken as one operand.
template <class S>
inline IntervalOf<S> TorusHeightBetween(double tube_sq, const IntervalOf<S>& a,
                                        const IntervalOf<S>& height_sq, const IntervalOf<S>& b,
                                        double ring_sq, double two_ring) {
  return TorusHeightFirst(tube_sq, height_sq, a, b, ring_sq, two_ring);
}

/// The range of the torus over its operands.
template <class S>
inline IntervalOf<S> TorusGrouped(const IntervalOf<S>& rho_sq, const IntervalOf<S>& height_sq,
                                  double two_ring, double ring_sq_less_tube_sq) {
  using interval_detail::Magnitude;
  return interval_detail::TorusRange(
      -ring_sq_less_tube_sq, height_sq, rho_sq, two_ring,
      Magnitude(height_sq) + std::fabs(ring_sq_less_tube_sq) + Magnitude(rho_sq));
}

}  // namespace zembra
