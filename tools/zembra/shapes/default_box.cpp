// Default boxes. A blend a·(1 − t) + b·t of two fields with t in [0, 1] is
// inside-positive only where a or b is, so such a morph lies inside the union
// of its models' solids (and the four-model morph inside the union of all
// four). Other parameters extrapolate; for those the solid is bounded by
// interval evaluation over a region that grows until the solid fits inside.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/usage_error.h"
#include "field/field_factory.h"
#include "shapes/shape_registry.h"

namespace zembra::tool {

namespace {

// Extra room on every side, as a fraction of the box's longest side, so that
// the grid's outer layer of points lies outside the solid.
constexpr double kMarginFraction = 0.04;

double LongestSide(const Box3& box) {
  return std::max({box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]});
}

Box3 WithMargin(const Box3& box) {
  const double margin = kMarginFraction * LongestSide(box);
  Box3 grown = box;
  for (int a = 0; a < 3; ++a) {
    grown.min[a] -= margin;
    grown.max[a] += margin;
  }
  return grown;
}

Box3 UnionOfModels(const ShapeInfo& shape) {
  Box3 box = ModelExtents(shape.models.front());
  for (ShapeId model : shape.models) {
    const Box3 extents = ModelExtents(model);
    for (int a = 0; a < 3; ++a) {
      box.min[a] = std::min(box.min[a], extents.min[a]);
      box.max[a] = std::max(box.max[a], extents.max[a]);
    }
  }
  return box;
}

bool InUnitRange(double parameter) { return parameter >= 0.0 && parameter <= 1.0; }

// The bounding box of the cells of `region` whose enclosure admits inside
// points, subdividing down to `depth` levels; work is limited by `budget`.
struct InsideBound {
  bool found = false;
  Box3 box;
  std::int64_t budget;
};

void BoundInside(const FieldSource& field, const Box3& cell, int depth, InsideBound& bound) {
  if (bound.budget-- <= 0) return;
  const Interval range = field.Enclose(Interval(cell.min[0], cell.max[0]),
                                       Interval(cell.min[1], cell.max[1]),
                                       Interval(cell.min[2], cell.max[2]));
  if (range.AllPositive()) return;  // wholly outside
  if (bound.found) {
    bool inside_bound = true;
    for (int a = 0; a < 3; ++a) {
      inside_bound = inside_bound && cell.min[a] >= bound.box.min[a] && cell.max[a] <= bound.box.max[a];
    }
    if (inside_bound) return;  // cannot grow the bound
  }
  if (depth == 0) {
    if (!bound.found) {
      bound.box = cell;
      bound.found = true;
    }
    for (int a = 0; a < 3; ++a) {
      bound.box.min[a] = std::min(bound.box.min[a], cell.min[a]);
      bound.box.max[a] = std::max(bound.box.max[a], cell.max[a]);
    }
    return;
  }
  for (int child = 0; child < 8; ++child) {
    Box3 part;
    for (int a = 0; a < 3; ++a) {
      const double middle = 0.5 * (cell.min[a] + cell.max[a]);
      const bool upper = (child >> a) & 1;
      part.min[a] = upper ? middle : cell.min[a];
      part.max[a] = upper ? cell.max[a] : middle;
    }
    BoundInside(field, part, depth - 1, bound);
  }
}

// Bounds the solid inside a region 64 times the models' box, then zooms in:
// each pass subdivides the previous bound and keeps the cells that may hold
// inside points, until the bound stops shrinking.
Box3 SearchBox(const ShapeInfo& shape, const std::vector<double>& parameters) {
  const auto field = MakeBuiltinFieldSource(shape, parameters);
  const Box3 base = UnionOfModels(shape);
  const std::string what = shape.export_name + " with " + DescribeParameters(shape, parameters);
  constexpr double kReach = 64.0;
  constexpr int kDepth = 6;
  constexpr int kPasses = 6;
  Box3 region;
  for (int a = 0; a < 3; ++a) {
    const double centre = 0.5 * (base.min[a] + base.max[a]);
    const double half = 0.5 * LongestSide(base) * kReach;
    region.min[a] = centre - half;
    region.max[a] = centre + half;
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    InsideBound bound{false, {}, 300'000};
    BoundInside(*field, region, kDepth, bound);
    if (bound.budget <= 0) break;
    if (!bound.found) throw UsageError(what + " has no inside points; give a box with --box");
    if (pass == 0) {
      for (int a = 0; a < 3; ++a) {
        if (bound.box.min[a] <= region.min[a] || bound.box.max[a] >= region.max[a]) {
          throw UsageError("the solid of " + what + " reaches beyond " +
                           std::to_string(static_cast<int>(kReach)) +
                           " times the models' size; give a box with --box");
        }
      }
    }
    // Keep one finest cell of room, so that the next pass still sees the surface.
    const double shrink = LongestSide(bound.box) / LongestSide(region);
    for (int a = 0; a < 3; ++a) {
      const double cell = (region.max[a] - region.min[a]) / (1 << kDepth);
      region.min[a] = std::max(region.min[a], bound.box.min[a] - cell);
      region.max[a] = std::min(region.max[a], bound.box.max[a] + cell);
    }
    if (shrink > 0.9) break;
  }
  return WithMargin(region);
}

}  // namespace

Box3 DefaultBox(const ShapeInfo& shape, const std::vector<double>& parameters) {
  CheckParameters(shape, parameters);
  if (std::all_of(parameters.begin(), parameters.end(), InUnitRange)) {
    return WithMargin(UnionOfModels(shape));
  }
  return SearchBox(shape, parameters);
}

}  // namespace zembra::tool
