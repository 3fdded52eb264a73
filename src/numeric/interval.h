// An interval type for the generic field code: an enclosure of every value
// the double field takes over a box of points. Never wrong, reasonably tight.
//
// Each arithmetic result is widened outwards by one ulp at both ends, which
// covers the round-to-nearest error of the endpoint computation. The
// R-functions are monotone in both operands, so their range over a box comes
// from two corner evaluations of the same double R-function, widened by a
// bound on that function's rounding error.
#pragma once

#include <algorithm>
#include <cmath>

#include "kernel/r_functions.h"

namespace zembra {

/// A closed interval [lo, hi] of doubles; lo ≤ hi unless NaN entered.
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
};

namespace interval_detail {

inline double Down(double value) { return std::nextafter(value, -INFINITY); }
inline double Up(double value) { return std::nextafter(value, INFINITY); }
inline Interval Widened(double lo, double hi) { return {Down(lo), Up(hi)}; }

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
  if (e.lo >= 0.0) return interval_detail::Widened(e.lo * e.lo, e.hi * e.hi);
  if (e.hi <= 0.0) return interval_detail::Widened(e.hi * e.hi, e.lo * e.lo);
  const double m = std::max(-e.lo, e.hi);
  return {0.0, interval_detail::Up(m * m)};
}

/// Square root over the non-negative part of the interval.
inline Interval Sqrt(const Interval& e) {
  const double lo = e.lo > 0.0 ? interval_detail::Down(std::sqrt(e.lo)) : 0.0;
  return {std::max(lo, 0.0), interval_detail::Up(std::sqrt(std::max(e.hi, 0.0)))};
}

namespace interval_detail {

// A bound on how far the double R-function at (a, b) lies from its exact
// value: a few rounding errors of the size of |a| + |b|.
inline double RFunctionSlack(double a, double b) {
  return (std::fabs(a) + std::fabs(b)) * 0x1p-49 + 0x1p-1070;
}

}  // namespace interval_detail

/// The range of RIntersect over a × b, from its corners (it is monotone).
inline Interval RIntersect(const Interval& a, const Interval& b) {
  const double lo = RIntersect(a.lo, b.lo);
  const double hi = RIntersect(a.hi, b.hi);
  return {lo - interval_detail::RFunctionSlack(a.lo, b.lo),
          hi + interval_detail::RFunctionSlack(a.hi, b.hi)};
}

/// The range of RUnion over a × b, from its corners (it is monotone).
inline Interval RUnion(const Interval& a, const Interval& b) {
  const double lo = RUnion(a.lo, b.lo);
  const double hi = RUnion(a.hi, b.hi);
  return {lo - interval_detail::RFunctionSlack(a.lo, b.lo),
          hi + interval_detail::RFunctionSlack(a.hi, b.hi)};
}

}  // namespace zembra
