// Default boxes, found by interval enclosures alone: no extents are written
// down anywhere, so a box cannot miss a part of a solid that its definition
// keeps (Oct's detached bar below the figure, say). The search first bounds
// the solid within a large cube around the models, then zooms in on that
// bound until it stops shrinking. Every inside point within the cube lies in
// the bound; the box adds a margin around it.
#include "toolkit/field/default_box.h"

#include <stdexcept>
#include <string>

#include "toolkit/core/error.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/field/solid_bounds.h"

namespace zembra::toolkit {

namespace {

// Extra room on every side, as a fraction of the box's longest side, so that
// the grid's outer layer of points lies outside the solid.
constexpr double kMarginFraction = 0.04;

// The first pass's cells (2 units) are as wide as a whole model; each zoom
// pass splits the previous bound into 64 along each axis.
constexpr int kFirstDepth = 7;
constexpr int kZoomDepth = 6;
constexpr int kZoomPasses = 4;
constexpr std::int64_t kBudget = 2'000'000;

Box3 WithMargin(const Box3& box) {
  const double margin = kMarginFraction * LongestSide(box);
  Box3 grown = box;
  for (int a = 0; a < 3; ++a) {
    grown.min[a] -= margin;
    grown.max[a] += margin;
  }
  return grown;
}

bool Touches(const Box3& bound, const Box3& region) {
  for (int a = 0; a < 3; ++a) {
    if (bound.min[a] <= region.min[a] || bound.max[a] >= region.max[a]) return true;
  }
  return false;
}

}  // namespace

Box3 SearchRegion() {
  return {{-kSearchReach, -kSearchReach, -kSearchReach},
          {kSearchReach, kSearchReach, kSearchReach}};
}

Box3 DefaultBox(const ShapeInfo& shape, const std::vector<double>& parameters,
                const WorkControl& work) {
  CheckParameters(shape, parameters);
  const auto field = MakeBuiltinFieldSource(shape, parameters);
  const std::string what = shape.export_name + (parameters.empty() ? "" : " with ") +
                           DescribeParameters(shape, parameters);
  const Box3 region = SearchRegion();
  SolidBound bound = BoundSolid(*field, region, kFirstDepth, kBudget, work);
  if (!bound.complete) {
    throw UsageError("no bound found for " + what + "; give a box", Setting::kBox);
  }
  if (!bound.box) throw UsageError(what + " has no inside points; give a box", Setting::kBox);
  if (Touches(*bound.box, region)) {
    throw UsageError("the solid of " + what + " reaches beyond " +
                         std::to_string(static_cast<int>(kSearchReach)) +
                         " units from the origin; give a box",
                     Setting::kBox);
  }
  // Every inside point of the region lies in the bound, so the next pass
  // searches the bound alone, with cells 64 times finer.
  for (int pass = 0; pass < kZoomPasses; ++pass) {
    const SolidBound finer = BoundSolid(*field, *bound.box, kZoomDepth, kBudget, work);
    if (!finer.complete || !finer.box) break;  // keep the bound found so far
    const double shrink = LongestSide(*finer.box) / LongestSide(*bound.box);
    bound = finer;
    if (shrink > 0.9) break;
  }
  return WithMargin(*bound.box);
}

Box3 DefaultBoxOfAll(const ShapeInfo& shape, const std::vector<std::vector<double>>& parameter_sets,
                     int threads, const WorkControl& work) {
  if (parameter_sets.empty()) throw std::invalid_argument("no parameter sets to bound");
  std::vector<Box3> boxes(parameter_sets.size());
  ParallelFor(static_cast<std::int64_t>(boxes.size()), threads, [&](std::int64_t k, int) {
    boxes[static_cast<std::size_t>(k)] =
        DefaultBox(shape, parameter_sets[static_cast<std::size_t>(k)], work);
  });
  Box3 all = boxes.front();
  for (const Box3& box : boxes) all = Union(all, box);
  return all;
}

}  // namespace zembra::toolkit
