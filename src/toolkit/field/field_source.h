// A shape with its parameters bound, ready to sample: the one interface the
// mesher and the picture commands read fields through.
//
// Values follow the host's sign: negative inside, zero on the surface,
// positive outside, exactly what the shape's export returns.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "numeric/dual_type.h"
#include "numeric/interval_dual_type.h"
#include "numeric/interval_type.h"
#include "toolkit/core/box.h"

namespace zembra::toolkit {

/// A field to sample. Implementations: the built-in generic code (values,
/// enclosures, gradients) and a loaded library's export (values only).
class FieldSource {
 public:
  virtual ~FieldSource() = default;

  /// The export's value at one point.
  virtual double Value(double x, double y, double z) const = 0;

  /// Values at n points given as separate coordinate arrays; the same bits as Value.
  virtual void Values(const double* x, const double* y, const double* z, std::size_t n,
                      double* out) const = 0;

  /// True when Enclose and ValueAndGradient are available (built-in code only).
  virtual bool HasEnclosures() const = 0;

  /// An interval holding every value the export takes over the box x × y × z.
  virtual Interval Enclose(const Interval& x, const Interval& y, const Interval& z) const = 0;

  /// The export's value (same bits as Value) and its exact gradient.
  virtual Dual ValueAndGradient(double x, double y, double z) const = 0;

  /// Enclose over the n boxes x[i] × y[i] × z[i], into out[i]: the same bits
  /// as n calls of Enclose. A source whose code runs several boxes at a time
  /// overrides it; callers gather their boxes for it.
  virtual void EncloseBoxes(std::size_t n, const Interval* x, const Interval* y, const Interval* z,
                            Interval* out) const {
    for (std::size_t i = 0; i < n; ++i) out[i] = Enclose(x[i], y[i], z[i]);
  }

  /// ValueAndGradient at the n points (x[i], y[i], z[i]), into out[i]: the
  /// same bits as n calls of it.
  virtual void ValuesAndGradients(std::size_t n, const double* x, const double* y, const double* z,
                                  Dual* out) const {
    for (std::size_t i = 0; i < n; ++i) out[i] = ValueAndGradient(x[i], y[i], z[i]);
  }

  /// Enclose's interval over the box and intervals holding every partial
  /// derivative of the field there (see numeric/interval_dual.h), for the
  /// mean-value bounds of the certified distance. Sources without them give
  /// the whole line for each partial, which claims nothing.
  virtual IntervalDual EncloseWithGradient(const Interval& x, const Interval& y,
                                           const Interval& z) const {
    return {Enclose(x, y, z), Interval::Entire(), Interval::Entire(), Interval::Entire()};
  }
};

}  // namespace zembra::toolkit
