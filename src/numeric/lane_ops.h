// The lane-wise operations the interval and dual types are written in, for a
// plain double: one lane, with bool as its mask. Lanes of doubles
// (src/batch/lanes.h) offer the same names, found by argument-dependent
// lookup, each lane giving exactly what these give; so IntervalOf and DualOf
// are defined once for both, selecting where a double alone could branch.
#pragma once

#include <algorithm>
#include <cmath>

namespace zembra {

/// a where `pick` holds, else b.
inline double Select(bool pick, double a, double b) { return pick ? a : b; }

/// std::min: b where b < a, else a.
inline double Min(double a, double b) { return std::min(a, b); }

/// std::max: b where a < b, else a.
inline double Max(double a, double b) { return std::max(a, b); }

inline bool IsNan(double value) { return std::isnan(value); }

inline double Abs(double value) { return std::fabs(value); }

}  // namespace zembra
