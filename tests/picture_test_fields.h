// Small fields for the picture tests: a ball whose geometry is known in
// closed form, behind the same FieldSource interface the shapes use.
#pragma once

#include <cmath>

#include "support/generic_field.h"

namespace zembra::toolkit::picture_test {

/// A ball of `radius` at the origin, in the host's sign: x² + y² + z² − r².
struct Ball {
  Ball(double radius) : radius_sq(radius * radius) {}  // NOLINT: implicit, a ball is its radius
  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    return Sq(x) + Sq(y) + Sq(z) - radius_sq;
  }
  double radius_sq;
};

using BallField = GenericField<Ball>;

/// The unit cube [-1, 1]³.
inline Box3 UnitCube() { return {{-1, -1, -1}, {1, 1, 1}}; }

}  // namespace zembra::toolkit::picture_test
