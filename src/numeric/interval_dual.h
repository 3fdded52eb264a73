// An interval dual number for the generic field code: an enclosure of the
// field over a box together with an enclosure of its gradient there, which
// the certified distance uses for mean-value bounds (a box's field is then
// known to first order, not just its range).
//
// The value is the Interval enclosure itself, computed by the same
// operations, so it holds every double and every exact value over the box.
// Each partial derivative is an interval holding the exact field's partial
// at every point of the box, and at the kinks where both operands of an
// R-function vanish, every limit of partials nearby (the generalised
// gradient there): the mean value theorem for Lipschitz functions holds with
// it. Where a root's argument reaches zero the root has no bounded
// derivative and the partials become the whole line, which claims nothing.
#pragma once

#include <cmath>

#include "numeric/interval.h"
#include "numeric/interval_dual_type.h"

namespace zembra {

namespace interval_dual_detail {

inline bool IsZero(const Interval& e) { return e.lo == 0.0 && e.hi == 0.0; }

// k · g, and nothing computed where g is zero (many operands depend on one
// coordinate only, and the products are most of the cost).
inline Interval Scaled(const Interval& k, const Interval& g) {
  return IsZero(g) ? Interval(0.0) : k * g;
}

// ka · a + kb · b, skipping zero terms.
inline Interval Combined(const Interval& ka, const Interval& a, const Interval& kb,
                         const Interval& b) {
  if (IsZero(a)) return Scaled(kb, b);
  if (IsZero(b)) return ka * a;
  return ka * a + kb * b;
}

// The gradient g scaled by the interval k.
inline IntervalDual Chain(const Interval& value, const Interval& k, const IntervalDual& g) {
  return {value, Scaled(k, g.dx), Scaled(k, g.dy), Scaled(k, g.dz)};
}

inline bool IsConstant(const IntervalDual& a) {
  return IsZero(a.dx) && IsZero(a.dy) && IsZero(a.dz);
}

// 1 / e for an interval of positive numbers: each end rounded outwards.
inline Interval Reciprocal(const Interval& e) {
  return {interval_detail::Down(1.0 / e.hi), interval_detail::Up(1.0 / e.lo)};
}

// The derivative of the root, 0.5 / sqrt(e), over e; the whole line where e
// reaches zero (or holds a NaN), since the root's slope is unbounded there.
inline Interval RootSlope(const Interval& e) {
  if (!(e.lo > 0.0)) return Interval::Entire();
  return Reciprocal(Sqrt(e)) * 0.5;
}

// a / sqrt(a² + b²) over the rectangle a × b: the cosine of the point's
// angle, in [−1, 1]. It rises with a, and falls with |b| where a > 0 (rises
// where a < 0), so its ends are at two corners of the rectangle (the nearest
// b to zero or the farthest); a rectangle holding the origin takes every
// angle. Each end rounds at most five times from its exact value, which
// 2⁻⁴⁸ covers, where the squares neither overflow nor underflow (operands
// from 2⁻⁴⁰⁰ to 2⁴⁰⁰ in magnitude; the whole range otherwise).
inline Interval CosineRange(const Interval& a, const Interval& b) {
  const Interval whole{-1.0, 1.0};
  if (std::isnan(a.lo) || std::isnan(a.hi) || std::isnan(b.lo) || std::isnan(b.hi)) return whole;
  const bool b_holds_zero = b.lo <= 0.0 && b.hi >= 0.0;
  if (a.lo <= 0.0 && a.hi >= 0.0 && b_holds_zero) return whole;
  const double b_near = b_holds_zero ? 0.0 : std::fmin(std::fabs(b.lo), std::fabs(b.hi));
  const double b_far = std::fmax(std::fabs(b.lo), std::fabs(b.hi));
  const auto safe = [](double v) { return v == 0.0 || (v > 0x1p-400 && v < 0x1p400); };
  const auto cosine = [](double x, double y) { return x / std::sqrt(x * x + y * y); };
  const double a_low = a.lo, a_high = a.hi;
  const double b_low = a_low >= 0.0 ? b_far : b_near, b_high = a_high > 0.0 ? b_near : b_far;
  if (!safe(std::fabs(a_low)) || !safe(std::fabs(a_high)) || !safe(b_low) || !safe(b_high)) {
    return whole;
  }
  const double low = cosine(a_low, b_low);
  const double high = cosine(a_high, b_high);
  if (std::isnan(low) || std::isnan(high)) return whole;
  constexpr double kSlack = 0x1p-48;
  return {std::fmax(-1.0, low - kSlack), std::fmin(1.0, high + kSlack)};
}

}  // namespace interval_dual_detail

inline IntervalDual operator-(const IntervalDual& a) { return {-a.value, -a.dx, -a.dy, -a.dz}; }

inline IntervalDual operator+(const IntervalDual& a, const IntervalDual& b) {
  return {a.value + b.value, a.dx + b.dx, a.dy + b.dy, a.dz + b.dz};
}

inline IntervalDual operator-(const IntervalDual& a, const IntervalDual& b) {
  return {a.value - b.value, a.dx - b.dx, a.dy - b.dy, a.dz - b.dz};
}

inline IntervalDual operator*(const IntervalDual& a, const IntervalDual& b) {
  using interval_dual_detail::Combined;
  return {a.value * b.value, Combined(b.value, a.dx, a.value, b.dx),
          Combined(b.value, a.dy, a.value, b.dy), Combined(b.value, a.dz, a.value, b.dz)};
}

inline IntervalDual operator+(const IntervalDual& a, double b) {
  return {a.value + b, a.dx, a.dy, a.dz};
}
inline IntervalDual operator+(double a, const IntervalDual& b) {
  return {a + b.value, b.dx, b.dy, b.dz};
}
inline IntervalDual operator-(const IntervalDual& a, double b) {
  return {a.value - b, a.dx, a.dy, a.dz};
}
inline IntervalDual operator-(double a, const IntervalDual& b) {
  return {a - b.value, -b.dx, -b.dy, -b.dz};
}
inline IntervalDual operator*(const IntervalDual& a, double k) {
  using interval_dual_detail::IsZero;
  const auto scaled = [k](const Interval& g) { return IsZero(g) ? g : g * k; };
  return {a.value * k, scaled(a.dx), scaled(a.dy), scaled(a.dz)};
}
inline IntervalDual operator*(double k, const IntervalDual& a) { return a * k; }

/// The square: the interval's tight square, slope 2e.
inline IntervalDual Sq(const IntervalDual& e) {
  return interval_dual_detail::Chain(Sq(e.value), e.value * 2.0, e);
}

/// The root; a constant's root keeps its zero gradient.
inline IntervalDual Sqrt(const IntervalDual& e) {
  if (interval_dual_detail::IsConstant(e)) return {Sqrt(e.value), 0.0, 0.0, 0.0};
  return interval_dual_detail::Chain(Sqrt(e.value), interval_dual_detail::RootSlope(e.value), e);
}

/// RIntersect: the interval's corner range; partials 1 − a/r and 1 − b/r
/// (r = sqrt(a² + b²)), each in [0, 2], the whole of it at the kink.
inline IntervalDual RIntersect(const IntervalDual& a, const IntervalDual& b) {
  using interval_dual_detail::Combined;
  using interval_dual_detail::CosineRange;
  const Interval along_a = 1.0 - CosineRange(a.value, b.value);
  const Interval along_b = 1.0 - CosineRange(b.value, a.value);
  return {RIntersect(a.value, b.value), Combined(along_a, a.dx, along_b, b.dx),
          Combined(along_a, a.dy, along_b, b.dy), Combined(along_a, a.dz, along_b, b.dz)};
}

/// RUnion: the interval's corner range; partials 1 + a/r and 1 + b/r.
inline IntervalDual RUnion(const IntervalDual& a, const IntervalDual& b) {
  using interval_dual_detail::Combined;
  using interval_dual_detail::CosineRange;
  const Interval along_a = 1.0 + CosineRange(a.value, b.value);
  const Interval along_b = 1.0 + CosineRange(b.value, a.value);
  return {RUnion(a.value, b.value), Combined(along_a, a.dx, along_b, b.dx),
          Combined(along_a, a.dy, along_b, b.dy), Combined(along_a, a.dz, along_b, b.dz)};
}

namespace interval_dual_detail {

// The gradient of lead − h² + 2R·ρ − ρ² (ρ² = rho_sq): (R/ρ − 1)·∇ρ² − ∇h².
inline IntervalDual TorusSlopes(const Interval& value, const IntervalDual& height_sq,
                                const IntervalDual& rho_sq, double two_ring) {
  if (IsConstant(rho_sq)) return {value, -height_sq.dx, -height_sq.dy, -height_sq.dz};
  const Interval k = RootSlope(rho_sq.value) * two_ring - 1.0;
  const Interval minus_one(-1.0);
  return {value, Combined(k, rho_sq.dx, minus_one, height_sq.dx),
          Combined(k, rho_sq.dy, minus_one, height_sq.dy),
          Combined(k, rho_sq.dz, minus_one, height_sq.dz)};
}

}  // namespace interval_dual_detail

/// The torus, its value bounded as the one function of ρ² it is.
inline IntervalDual TorusHeightFirst(double tube_sq, const IntervalDual& height_sq,
                                     const IntervalDual& a, const IntervalDual& b, double ring_sq,
                                     double two_ring) {
  const Interval value =
      TorusHeightFirst(tube_sq, height_sq.value, a.value, b.value, ring_sq, two_ring);
  return interval_dual_detail::TorusSlopes(value, height_sq, a + b, two_ring);
}

/// The torus, its value bounded as the one function of ρ² it is.
inline IntervalDual TorusHeightBetween(double tube_sq, const IntervalDual& a,
                                       const IntervalDual& height_sq, const IntervalDual& b,
                                       double ring_sq, double two_ring) {
  const Interval value =
      TorusHeightBetween(tube_sq, a.value, height_sq.value, b.value, ring_sq, two_ring);
  return interval_dual_detail::TorusSlopes(value, height_sq, a + b, two_ring);
}

/// The torus, its value bounded as the one function of ρ² it is.
inline IntervalDual TorusGrouped(const IntervalDual& rho_sq, const IntervalDual& height_sq,
                                 double two_ring, double ring_sq_less_tube_sq) {
  const Interval value =
      TorusGrouped(rho_sq.value, height_sq.value, two_ring, ring_sq_less_tube_sq);
  return interval_dual_detail::TorusSlopes(value, height_sq, rho_sq, two_ring);
}

}  // namespace zembra
