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
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "primitives/r_functions.h"
#include "primitives/torus.h"

namespace zembra {

/// A closed interval [lo, hi] of doubles, lo ≤ hi; never NaN when built
/// from non-NaN ends by the operations below.
struct Interval {
  double lo = 0.0;
  double hi = 0.0;

  constexpr Interval() = default;
  /// The degenerate interval [value, value].
  constexpr Interval(double value) : lo(value), hi(value) {}  // NOLINT: implicit on purpose
  constexpr Interval(double low, double high) : lo(low), hi(high) {}

  /// True when every value of the interval is below zero.
  constexpr bool AllNegative() const { return hi < 0.0; }
  /// True when every value of the interval is above zero.
  constexpr bool AllPositive() const { return lo > 0.0; }
  /// True when zero lies in the interval.
  constexpr bool ContainsZero() const { return lo <= 0.0 && hi >= 0.0; }
  /// True when `value` lies in the interval.
  constexpr bool Contains(double value) const { return lo <= value && value <= hi; }

  /// The whole line [−∞, +∞]: what an operation gives when it cannot bound its result.
  static constexpr Interval Entire() { return {-INFINITY, INFINITY}; }
};

namespace interval_detail {

// The next double above `value`: std::nextafter(value, +∞), inlined. Enclosures
// widen every result, so this runs twice per operation; the library call was
// a third of a render's time.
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
/// [lo, hi] widened by one ulp at both ends; the whole line if either is NaN.
inline Interval Widened(double lo, double hi) {
  if (std::isnan(lo) || std::isnan(hi)) return Interval::Entire();
  return {Down(lo), Up(hi)};
}

}  // namespace interval_detail

inline Interval operator-(const Interval& a) { return {-a.hi, -a.lo}; }

inline Interval operator+(const Interval& a, const Interval& b) {
  return interval_detail::Widened(a.lo + b.lo, a.hi + b.hi);
}

inline Interval operator-(const Interval& a, const Interval& b) {
  return interval_detail::Widened(a.lo - b.hi, a.hi - b.lo);
}

inline Interval operator*(const Interval& a, const Interval& b) {
  const double p1 = a.lo * b.lo, p2 = a.lo * b.hi, p3 = a.hi * b.lo, p4 = a.hi * b.hi;
  // std::min and std::max may drop a NaN; 0 · ∞ must not pass unseen.
  if (std::isnan(p1) || std::isnan(p2) || std::isnan(p3) || std::isnan(p4)) {
    return Interval::Entire();
  }
  return interval_detail::Widened(std::min(std::min(p1, p2), std::min(p3, p4)),
                                  std::max(std::max(p1, p2), std::max(p3, p4)));
}

inline Interval operator+(const Interval& a, double b) { return a + Interval(b); }
inline Interval operator+(double a, const Interval& b) { return Interval(a) + b; }
inline Interval operator-(const Interval& a, double b) { return a - Interval(b); }
inline Interval operator-(double a, const Interval& b) { return Interval(a) - b; }

inline Interval operator*(const Interval& a, double k) {
  return k >= 0.0 ? interval_detail::Widened(a.lo * k, a.hi * k)
                  : interval_detail::Widened(a.hi * k, a.lo * k);
}
inline Interval operator*(double k, const Interval& a) { return a * k; }

/// The tight square: never negative, and [0, …] when the interval holds zero.
inline Interval Sq(const Interval& e) {
  if (std::isnan(e.lo) || std::isnan(e.hi)) return Interval::Entire();
  if (e.lo >= 0.0) return interval_detail::Widened(e.lo * e.lo, e.hi * e.hi);
  if (e.hi <= 0.0) return interval_detail::Widened(e.hi * e.hi, e.lo * e.lo);
  const double m = std::max(-e.lo, e.hi);
  return {0.0, interval_detail::Up(m * m)};
}

/// Square root over the non-negative part of the interval (the models take
/// roots of sums of squares only, never of a negative double).
inline Interval Sqrt(const Interval& e) {
  if (std::isnan(e.lo) || std::isnan(e.hi)) return Interval::Entire();
  const double lo = e.lo > 0.0 ? interval_detail::Down(std::sqrt(e.lo)) : 0.0;
  return {std::max(lo, 0.0), interval_detail::Up(std::sqrt(std::max(e.hi, 0.0)))};
}

namespace interval_detail {

// Operands beyond this magnitude could overflow a square.
inline constexpr double kLargestSafeOperand = 0x1p500;

// The largest |value| over the interval.
inline double Magnitude(const Interval& e) { return std::max(std::fabs(e.lo), std::fabs(e.hi)); }

// A bound on |double R-function − exact R-function| at one corner plus the
// same at any point of a × b, both R-functions, for operands up to the safe
// magnitude. With M = max|a| + max|b| and u = 2⁻⁵³, each of a + b, the two
// squares and their sum, the root and the final sum or difference rounds
// once: at most 5·u·M per evaluation, so 10·u·M for two; 2⁻⁴⁹·M = 16·u·M
// leaves room for the second-order terms. Squares of operands below 2⁻⁵¹¹
// lose bits to underflow: at most 3·2⁻¹⁰⁷⁵ absolutely in their sum, hence at
// most sqrt(3·2⁻¹⁰⁷⁵) < 2⁻⁵³⁶ in the root, which the absolute 2⁻⁵²⁰ covers.
inline double RFunctionSlack(const Interval& a, const Interval& b) {
  return (Magnitude(a) + Magnitude(b)) * 0x1p-49 + 0x1p-520;
}

// The corner range [low, high] of a monotone R-function, widened by its slack.
inline Interval CornerRange(const Interval& a, const Interval& b, double low, double high) {
  const double largest = std::max(Magnitude(a), Magnitude(b));
  if (!(largest <= kLargestSafeOperand) || std::isnan(low) || std::isnan(high)) {
    return Interval::Entire();
  }
  const double slack = RFunctionSlack(a, b);
  return {Down(low - slack), Up(high + slack)};
}

}  // namespace interval_detail

/// The range of RIntersect over a × b, from its corners (it is monotone).
inline Interval RIntersect(const Interval& a, const Interval& b) {
  return interval_detail::CornerRange(a, b, RIntersect(a.lo, b.lo), RIntersect(a.hi, b.hi));
}

/// The range of RUnion over a × b, from its corners (it is monotone).
inline Interval RUnion(const Interval& a, const Interval& b) {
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
inline Interval TorusRange(double lead, const Interval& height_sq, const Interval& rho_sq,
                           double two_ring, double magnitude) {
  if (std::isnan(height_sq.lo) || std::isnan(height_sq.hi) || std::isnan(rho_sq.lo) ||
      std::isnan(rho_sq.hi)) {
    return Interval::Entire();
  }
  const double rho_low = std::max(rho_sq.lo, 0.0), rho_high = std::max(rho_sq.hi, 0.0);
  const double largest = magnitude + std::fabs(two_ring) * std::sqrt(rho_high);
  if (!(largest <= kLargestSafeOperand)) return Interval::Entire();
  const auto ridge = [two_ring](double r) { return two_ring * std::sqrt(r) - r; };
  double ridge_low = std::min(ridge(rho_low), ridge(rho_high));
  double ridge_high = std::max(ridge(rho_low), ridge(rho_high));
  const double peak = 0.25 * two_ring * two_ring;
  if (rho_low <= peak && peak <= rho_high) ridge_high = std::max(ridge_high, peak);
  const double slack = largest * 0x1p-48 + 0x1p-1000;
  return {Down(lead - height_sq.hi + ridge_low - slack),
          Up(lead - height_sq.lo + ridge_high + slack)};
}

}  // namespace interval_detail

/// The range of the torus over its operands, ρ² = a + b taken as one operand.
inline Interval TorusHeightFirst(double tube_sq, const Interval& height_sq, const Interval& a,
                                 const Interval& b, double ring_sq, double two_ring) {
  using interval_detail::Magnitude;
  return interval_detail::TorusRange(
      tube_sq - ring_sq, height_sq, a + b, two_ring,
      std::fabs(tube_sq) + Magnitude(height_sq) + Magnitude(a) + Magnitude(b) + std::fabs(ring_sq));
}

/// The range of the torus over its operands, ρ² = a + b taken as one operand.
inline Interval TorusHeightBetween(double tube_sq, const Interval& a, const Interval& height_sq,
                                   const Interval& b, double ring_sq, double two_ring) {
  return TorusHeightFirst(tube_sq, height_sq, a, b, ring_sq, two_ring);
}

/// The range of the torus over its operands.
inline Interval TorusGrouped(const Interval& rho_sq, const Interval& height_sq, double two_ring,
                             double ring_sq_less_tube_sq) {
  using interval_detail::Magnitude;
  return interval_detail::TorusRange(
      -ring_sq_less_tube_sq, height_sq, rho_sq, two_ring,
      Magnitude(height_sq) + std::fabs(ring_sq_less_tube_sq) + Magnitude(rho_sq));
}

}  // namespace zembra
