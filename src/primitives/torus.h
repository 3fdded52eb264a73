// Torus fields as the models write them: r² − ρ² − h² − R² + 2R·ρ for ring
// radius R, tube radius r, distance ρ from the axis and height h over the
// ring's plane, each in the term order of its model.
//
// They are functions of their own, rather than inline sums, because ρ² enters
// twice (once under the root): a numeric type that bounds values over a box
// (intervals) treats the two as unrelated and widens a thin tube's field
// tens of times over, and may overload these to bound 2R·ρ − ρ² as the one
// function of ρ² it is. For doubles they are exactly the sums written below.
#pragma once

#include "primitives/r_functions.h"

namespace zembra {

/// The torus ((((r² − h²) − a) − b) − R²) + 2R·sqrt(a + b), with ρ² = a + b.
template <class T>
inline T TorusHeightFirst(double tube_sq, const T& height_sq, const T& a, const T& b,
                          double ring_sq, double two_ring) {
  return tube_sq - height_sq - a - b - ring_sq + two_ring * Sqrt(a + b);
}

/// The torus ((((r² − a) − h²) − b) − R²) + 2R·sqrt(a + b), with ρ² = a + b.
template <class T>
inline T TorusHeightBetween(double tube_sq, const T& a, const T& height_sq, const T& b,
                            double ring_sq, double two_ring) {
  return tube_sq - a - height_sq - b - ring_sq + two_ring * Sqrt(a + b);
}

/// The torus 2R·sqrt(ρ²) − ((h² + (R² − r²)) + ρ²), with its constants grouped.
template <class T>
inline T TorusGrouped(const T& rho_sq, const T& height_sq, double two_ring,
                      double ring_sq_less_tube_sq) {
  return two_ring * Sqrt(rho_sq) - ((height_sq + ring_sq_less_tube_sq) + rho_sq);
}

}  // namespace zembra
