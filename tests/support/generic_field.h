// A FieldSource over a test's own generic field: one definition of the
// field, instantiated for values, enclosures and gradients as the models
// are, so a fixture is its formula and nothing else.
#pragma once

#include <cmath>
#include <cstddef>

#include "numeric/dual.h"
#include "numeric/interval.h"
#include "numeric/interval_dual.h"
#include "toolkit/core/vec3.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit {

/// `Shape` has `template <class T> T operator()(const T& x, const T& y,
/// const T& z) const`: the field in the host's sign (negative inside).
template <class Shape>
class GenericField final : public FieldSource {
 public:
  explicit GenericField(Shape shape) : shape_(shape) {}

  const Shape& shape() const { return shape_; }

  double Value(double x, double y, double z) const override { return shape_(x, y, z); }
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = shape_(x[i], y[i], z[i]);
  }
  bool HasEnclosures() const override { return true; }
  Interval Enclose(const Interval& x, const Interval& y, const Interval& z) const override {
    return shape_(x, y, z);
  }
  Dual ValueAndGradient(double x, double y, double z) const override {
    return shape_(Dual::X(x), Dual::Y(y), Dual::Z(z));
  }
  IntervalDual EncloseWithGradient(const Interval& x, const Interval& y,
                                   const Interval& z) const override {
    return shape_(IntervalDual::X(x), IntervalDual::Y(y), IntervalDual::Z(z));
  }

 private:
  Shape shape_;
};

/// A ball in the host's sign, |p − centre|² − radius², whose distance is
/// known in closed form (the unit ball by default).
struct Ball {
  Vec3 centre = {0, 0, 0};
  double radius = 1.0;

  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    return Sq(x - centre.x) + Sq(y - centre.y) + Sq(z - centre.z) - radius * radius;
  }
  /// The signed distance from p to the sphere (negative inside).
  double SignedDistance(const Vec3& p) const { return Length(p - centre) - radius; }
};

}  // namespace zembra::toolkit
