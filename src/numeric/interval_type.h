// The interval type's data: an enclosure [lo, hi] and the questions asked
// of it. Its arithmetic, for the generic field code, is numeric/interval.h;
// this header alone is what a field source's interface needs.
#pragma once

#include <cmath>
#include <utility>

namespace zembra {

/// A closed interval [lo, hi], lo ≤ hi; never NaN when built from non-NaN
/// ends by the operations of numeric/interval.h. Generic over its scalar S:
/// a double (Interval), or lanes of doubles, one box per lane.
template <class S>
struct IntervalOf {
  /// What comparisons of S give: bool for a double, a mask for lanes.
  using Mask = decltype(std::declval<const S&>() < std::declval<const S&>());

  S lo = 0.0;
  S hi = 0.0;

  constexpr IntervalOf() = default;
  /// The degenerate interval [value, value].
  constexpr IntervalOf(const S& value) : lo(value), hi(value) {}  // NOLINT: implicit on purpose
  constexpr IntervalOf(const S& low, const S& high) : lo(low), hi(high) {}

  /// True when every value of the interval is below zero.
  constexpr Mask AllNegative() const { return hi < 0.0; }
  /// True when every value of the interval is above zero.
  constexpr Mask AllPositive() const { return lo > 0.0; }
  /// True when zero lies in the interval.
  constexpr Mask ContainsZero() const { return lo <= 0.0 && hi >= 0.0; }
  /// True when `value` lies in the interval.
  constexpr Mask Contains(const S& value) const { return lo <= value && value <= hi; }

  /// The whole line [−∞, +∞]: what an operation gives when it cannot bound its result.
  static constexpr IntervalOf Entire() { return {-INFINITY, INFINITY}; }
};

using Interval = IntervalOf<double>;

}  // namespace zembra
