#include "toolkit/mesh/grid.h"

#include <algorithm>
#include <cmath>

#include "toolkit/core/cell_grid.h"

namespace zembra::toolkit::mesh {

Grid MakeGrid(const Box3& box, int resolution) {
  const CellGrid cells = LayCells(box, resolution);
  Grid grid;
  grid.origin = cells.origin;
  grid.cell_size = cells.spacing;
  grid.cells = cells.cells;
  grid.clip = box;
  for (int a = 0; a < 3; ++a) {
    // The grid's outer points must be outside the clipped field, or the mesh
    // stays open there. Where a side is a whole number of cells, rounding
    // can put them a few ulps inside the box: the field is clipped to the
    // grid's own extent then, which holds the box to within those ulps.
    grid.clip.min[a] = std::max(box.min[a], grid.Coordinate(a, 0));
    grid.clip.max[a] = std::min(box.max[a], grid.Coordinate(a, grid.cells[a]));
  }
  return grid;
}

Grid FinerGrid(const Grid& grid, int levels) {
  Grid finer = grid;
  finer.cell_size = std::ldexp(grid.cell_size, -levels);
  for (int a = 0; a < 3; ++a) finer.cells[a] = grid.cells[a] << levels;
  return finer;
}

double ClippedField::BoxValue(const Vec3& p, int* axis, double* sign) const {
  double value = -INFINITY;
  for (int a = 0; a < 3; ++a) {
    const double below = grid_.clip.min[a] - p[a];
    const double above = p[a] - grid_.clip.max[a];
    if (below > value) {
      value = below;
      if (axis != nullptr) *axis = a, *sign = -1.0;
    }
    if (above > value) {
      value = above;
      if (axis != nullptr) *axis = a, *sign = 1.0;
    }
  }
  return value;
}

double ClippedField::Value(const Vec3& p, EvaluationCounts& counts) const {
  ++counts.values;
  const double field = source_.Value(p[0], p[1], p[2]);
  const double box = BoxValue(p, nullptr, nullptr);
  return box > field ? box : field;  // a NaN field stays NaN (outside)
}

void ClippedField::Values(const double* x, const double* y, const double* z, std::size_t n,
                          double* out, EvaluationCounts& counts) const {
  counts.values += n;
  source_.Values(x, y, z, n, out);
  for (std::size_t i = 0; i < n; ++i) {
    const double box = BoxValue({x[i], y[i], z[i]}, nullptr, nullptr);
    if (box > out[i]) out[i] = box;
  }
}

// The box's value is monotone in each coordinate on either side, so its
// range over [low, high] comes from the ends, rounding included.
Interval ClippedField::Clipped(const Interval& field, const Vec3& low, const Vec3& high) const {
  double box_lo = -INFINITY, box_hi = -INFINITY;
  for (int a = 0; a < 3; ++a) {
    box_lo = std::max({box_lo, grid_.clip.min[a] - high[a], low[a] - grid_.clip.max[a]});
    box_hi = std::max({box_hi, grid_.clip.min[a] - low[a], high[a] - grid_.clip.max[a]});
  }
  return Interval(std::max(field.lo, box_lo), std::max(field.hi, box_hi));
}

Interval ClippedField::Enclose(const Vec3& low, const Vec3& high, EvaluationCounts& counts) const {
  ++counts.enclosures;
  const Interval field = source_.Enclose(Interval(low[0], high[0]), Interval(low[1], high[1]),
                                         Interval(low[2], high[2]));
  return Clipped(field, low, high);
}

void ClippedField::EncloseBoxes(std::size_t n, const Interval* x, const Interval* y,
                                const Interval* z, Interval* out, EvaluationCounts& counts) const {
  counts.enclosures += n;
  source_.EncloseBoxes(n, x, y, z, out);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = Clipped(out[i], {x[i].lo, y[i].lo, z[i].lo}, {x[i].hi, y[i].hi, z[i].hi});
  }
}

bool NormaliseVector(Vec3& v) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  for (int a = 0; a < 3; ++a) v[a] /= length;
  return true;
}

// Where the box's value is the larger, the gradient is its own: a unit
// vector out of the face it measures.
Dual ClippedField::Clipped(const Dual& field, const Vec3& p) const {
  int box_axis = 0;
  double box_sign = 1.0;
  const double box = BoxValue(p, &box_axis, &box_sign);
  if (!(box > field.value)) return field;
  Dual clipped(box, 0.0, 0.0, 0.0);
  (box_axis == 0 ? clipped.dx : box_axis == 1 ? clipped.dy : clipped.dz) = box_sign;
  return clipped;
}

bool ClippedField::ValueAndGradient(const Vec3& p, double& value, Vec3& gradient,
                                    EvaluationCounts& counts) const {
  if (!source_.HasEnclosures()) return false;
  ++counts.gradients;
  const Dual d = Clipped(source_.ValueAndGradient(p[0], p[1], p[2]), p);
  value = d.value;
  gradient = {d.dx, d.dy, d.dz};
  return true;
}

bool ClippedField::ValuesAndGradients(std::size_t n, const double* x, const double* y,
                                      const double* z, Dual* out, EvaluationCounts& counts) const {
  if (!source_.HasEnclosures()) return false;
  counts.gradients += n;
  source_.ValuesAndGradients(n, x, y, z, out);
  for (std::size_t i = 0; i < n; ++i) out[i] = Clipped(out[i], {x[i], y[i], z[i]});
  return true;
}

bool ClippedField::Gradient(const Vec3& p, Vec3& normal, EvaluationCounts& counts) const {
  double value;
  return ValueAndGradient(p, value, normal, counts) && NormaliseVector(normal);
}

}  // namespace zembra::toolkit::mesh
