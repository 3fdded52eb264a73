// Small fields for the picture tests: a ball whose geometry is known in
// closed form, behind the same FieldSource interface the shapes use.
#pragma once

#include <cmath>

#include "numeric/dual.h"
#include "numeric/interval.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit::picture_test {

/// A ball of `radius` at the origin, in the host's sign: x² + y² + z² − r².
class BallField final : public FieldSource {
 public:
  explicit BallField(double radius) : radius_sq_(radius * radius) {}

  double Value(double x, double y, double z) const override { return At(x, y, z); }
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = At(x[i], y[i], z[i]);
  }
  bool HasEnclosures() const override { return true; }
  Interval Enclose(const Interval& x, const Interval& y, const Interval& z) const override {
    return At(x, y, z);
  }
  Dual ValueAndGradient(double x, double y, double z) const override {
    return At(Dual::X(x), Dual::Y(y), Dual::Z(z));
  }

 private:
  template <class T>
  T At(const T& x, const T& y, const T& z) const {
    return Sq(x) + Sq(y) + Sq(z) - radius_sq_;
  }
  double radius_sq_;
};

/// The unit cube [-1, 1]³.
inline Box3 UnitCube() { return {{-1, -1, -1}, {1, 1, 1}}; }

}  // namespace zembra::toolkit::picture_test
