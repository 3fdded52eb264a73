// A torus about the z axis in closed form, for the mesh tests: its field as
// one generic definition (wrap it in GenericField) and its exact distance.
#pragma once

#include <cmath>

#include "primitives/r_functions.h"
#include "toolkit/core/vec3.h"

namespace zembra::toolkit {

/// Ring radius R, tube radius r, its ring in the plane z = height; the
/// field (ρ − R)² + h² − r² with ρ² = x² + y², negative inside, takes a
/// root of a sum of squares only.
struct Torus {
  double ring, tube, height;

  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    const T rho_sq = Sq(x) + Sq(y);
    return rho_sq - 2.0 * ring * Sqrt(rho_sq) + (Sq(z - height) + (ring * ring - tube * tube));
  }

  /// The exact distance of p from the torus's surface.
  double Distance(const Vec3& p) const {
    const double rho = std::hypot(p[0], p[1]) - ring;
    return std::fabs(std::hypot(rho, p[2] - height) - tube);
  }
};

}  // namespace zembra::toolkit
