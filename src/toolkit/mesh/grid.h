// The sampling grid of the mesher and the field it contours there: cubic
// cells of one size over the box, and the shape's field clipped to the box
// (the larger of the field and the box's own field, in the host's sign), so
// that a box cutting the solid closes the mesh with flat caps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/vec3.h"
#include "toolkit/field/field_source.h"
#include "toolkit/mesh/qef.h"

namespace zembra::toolkit::mesh {

/// Cubic cells of size `cell_size` from `origin`, `cells[a]` along axis a.
struct Grid {
  Vec3 origin = {0, 0, 0};
  double cell_size = 1.0;
  std::array<std::int64_t, 3> cells = {1, 1, 1};
  Box3 clip;  ///< the box the field is clipped to

  /// Coordinate of grid point index `i` along `axis`.
  double Coordinate(int axis, std::int64_t i) const {
    return origin[axis] + static_cast<double>(i) * cell_size;
  }
  /// Grid points, (cells + 1) per axis.
  std::uint64_t PointCount() const {
    return static_cast<std::uint64_t>(cells[0] + 1) * static_cast<std::uint64_t>(cells[1] + 1) *
           static_cast<std::uint64_t>(cells[2] + 1);
  }
};

/// The grid with `resolution` cells along the box's longest side and cubic
/// cells, centred on the box (its shorter sides rounded up to whole cells):
/// LayCells (core/cell_grid.h), clipped to the box.
Grid MakeGrid(const Box3& box, int resolution);

/// The grid with each of `grid`'s cells cut into 2^levels a side: the same
/// origin and clip, the cell size scaled by a power of two, so that every
/// point of `grid` has the very coordinates it had there.
Grid FinerGrid(const Grid& grid, int levels);

/// The field clipped to the grid's box, with evaluation counting. Points
/// count as inside where the value is below zero.
class ClippedField {
 public:
  ClippedField(const FieldSource& source, const Grid& grid) : source_(source), grid_(grid) {}

  /// True when enclosures and exact gradients are available.
  bool HasEnclosures() const { return source_.HasEnclosures(); }
  /// The clipped value at p.
  double Value(const Vec3& p, EvaluationCounts& counts) const;
  /// Clipped values at n points given as coordinate arrays.
  void Values(const double* x, const double* y, const double* z, std::size_t n, double* out,
              EvaluationCounts& counts) const;
  /// An enclosure of the clipped values over the box [low, high].
  Interval Enclose(const Vec3& low, const Vec3& high, EvaluationCounts& counts) const;
  /// Enclose over the n boxes x[i] × y[i] × z[i], into out[i], the same bits,
  /// in one call of the source.
  void EncloseBoxes(std::size_t n, const Interval* x, const Interval* y, const Interval* z,
                    Interval* out, EvaluationCounts& counts) const;
  /// The clipped value at p and its exact gradient (not normalised); false
  /// when there is none (values only).
  bool ValueAndGradient(const Vec3& p, double& value, Vec3& gradient,
                        EvaluationCounts& counts) const;
  /// ValueAndGradient at the n points (x[i], y[i], z[i]), the same bits, in
  /// one call of the source: out[i] holds the value and gradient; false
  /// (nothing written) when there are none (values only).
  bool ValuesAndGradients(std::size_t n, const double* x, const double* y, const double* z,
                          Dual* out, EvaluationCounts& counts) const;
  /// The unit outward normal at p from the exact gradient; false when there
  /// is none (values only) or it is not finite there (take differences then).
  bool Gradient(const Vec3& p, Vec3& normal, EvaluationCounts& counts) const;

 private:
  double BoxValue(const Vec3& p, int* axis, double* sign) const;
  Interval Clipped(const Interval& field, const Vec3& low, const Vec3& high) const;
  Dual Clipped(const Dual& field, const Vec3& p) const;

  const FieldSource& source_;
  const Grid& grid_;
};

/// Points gathered for one call of ClippedField::ValuesAndGradients, and
/// what it gave them: a thread's buffers, reused from batch to batch.
class GradientBatch {
 public:
  void Clear() { x_.clear(), y_.clear(), z_.clear(); }
  /// Adds p, whose result will be (*this)[Size() − 1].
  void Add(const Vec3& p) { x_.push_back(p[0]), y_.push_back(p[1]), z_.push_back(p[2]); }
  std::size_t Size() const { return x_.size(); }
  Vec3 Point(std::size_t n) const { return {x_[n], y_[n], z_[n]}; }

  /// The values and gradients at every point added; false (none) for a
  /// field with values only.
  bool Evaluate(const ClippedField& field, EvaluationCounts& counts) {
    out_.resize(x_.size());
    return field.ValuesAndGradients(x_.size(), x_.data(), y_.data(), z_.data(), out_.data(),
                                    counts);
  }
  const Dual& operator[](std::size_t n) const { return out_[n]; }

 private:
  std::vector<double> x_, y_, z_;
  std::vector<Dual> out_;
};

/// Scales v to unit length; false (v unchanged) when its length is zero or not finite.
bool NormaliseVector(Vec3& v);

}  // namespace zembra::toolkit::mesh
