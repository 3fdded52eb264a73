// Default boxes, found by interval enclosures alone: no extents are written
// down anywhere, only where the figure is cut from the rest of a solid (the
// axis of Oct's arms' ring), so a box cannot miss a part of a solid within
// its region. The search first bounds the solid within the region, then
// zooms in on that bound until it stops shrinking. Every inside point of
// the region lies in the bound; the box adds a margin around it.
#include "toolkit/field/default_box.h"

#include <algorithm>
#include <cctype>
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

// The axis of Oct's arms' ring: the arms are the ring's near side, above it;
// its far side, below, is a bar apart from the figure.
constexpr double kOctArmsAxisY = -2.1;

constexpr BoxChoice kChoices[] = {BoxChoice::kFigure, BoxChoice::kFit, BoxChoice::kSolid};

bool Touches(const Box3& bound, const Box3& region) {
  for (int a = 0; a < 3; ++a) {
    if (bound.min[a] <= region.min[a] || bound.max[a] >= region.max[a]) return true;
  }
  return false;
}

bool MadeWithOct(const ShapeInfo& shape) {
  return std::find(shape.models.begin(), shape.models.end(), ShapeId::kOct) != shape.models.end();
}

bool InUnitRange(const std::vector<double>& parameters) {
  return std::all_of(parameters.begin(), parameters.end(),
                     [](double p) { return p >= 0.0 && p <= 1.0; });
}

const ShapeInfo& ModelInfo(ShapeId model) {
  for (const ShapeInfo& shape : Shapes()) {
    if (shape.id == model) return shape;
  }
  throw std::logic_error("a shape's model is not in the registry");
}

// The bound of the solid within `region`, before the margin. Throws as
// DefaultBox does when there is none or it reaches SearchRegion()'s sides.
Box3 BoundWithin(const FieldSource& field, const Box3& region, const std::string& what,
                 const WorkControl& work) {
  SolidBound bound = BoundSolid(field, region, kFirstDepth, kBudget, work);
  if (!bound.complete) {
    throw UsageError("no bound found for " + what + "; give a box", Setting::kBox);
  }
  if (!bound.box) throw UsageError(what + " has no inside points; give a box", Setting::kBox);
  if (Touches(*bound.box, SearchRegion())) {
    throw UsageError("the solid of " + what + " reaches beyond " +
                         std::to_string(static_cast<int>(kSearchReach)) +
                         " units from the origin; give a box",
                     Setting::kBox);
  }
  // Every inside point of the region lies in the bound, so the next pass
  // searches the bound alone, with cells 64 times finer.
  for (int pass = 0; pass < kZoomPasses; ++pass) {
    const SolidBound finer = BoundSolid(field, *bound.box, kZoomDepth, kBudget, work);
    if (!finer.complete || !finer.box) break;  // keep the bound found so far
    const double shrink = LongestSide(*finer.box) / LongestSide(*bound.box);
    bound = finer;
    if (shrink > 0.9) break;
  }
  return *bound.box;
}

// The box of the solid at these parameters within the choice's region.
Box3 BoxAt(const ShapeInfo& shape, const std::vector<double>& parameters, BoxChoice choice,
           const WorkControl& work) {
  const auto field = MakeBuiltinFieldSource(shape, parameters);
  const std::string what = shape.export_name + (parameters.empty() ? "" : " with ") +
                           DescribeParameters(shape, parameters);
  const Box3 figure_region = FigureRegion(shape);
  if (choice != BoxChoice::kSolid && figure_region.min[1] > SearchRegion().min[1]) {
    const Box3 figure = BoundWithin(*field, figure_region, what, work);
    // A solid that reaches the cut is no figure apart: it gets its whole box.
    if (figure.min[1] > figure_region.min[1]) return WithMargin(figure);
  }
  return WithMargin(BoundWithin(*field, SearchRegion(), what, work));
}

// A blend of fields with weights in [0, 1] that sum to one is outside (not
// positive) wherever all of them are (each product keeps its factor's sign,
// and a sum of values that are not positive is not positive), so the union of
// the models' figure boxes holds the figure of every blend between them: the
// two-model morphs' (1 - t)·A + t·B and the four-model morph's bilinear mix.
Box3 SteadyFigureBox(const ShapeInfo& shape, const WorkControl& work) {
  std::vector<Box3> boxes(shape.models.size());
  ParallelFor(static_cast<std::int64_t>(boxes.size()), 0, [&](std::int64_t k, int) {
    boxes[static_cast<std::size_t>(k)] =
        BoxAt(ModelInfo(shape.models[static_cast<std::size_t>(k)]), {}, BoxChoice::kFit, work);
  });
  Box3 all = boxes.front();
  for (const Box3& box : boxes) all = Union(all, box);
  return all;
}

bool TakesSteadyBox(const std::vector<double>& parameters, BoxChoice choice) {
  return choice == BoxChoice::kFigure && !parameters.empty() && InUnitRange(parameters);
}

}  // namespace

std::string_view BoxChoiceName(BoxChoice choice) {
  switch (choice) {
    case BoxChoice::kFigure:
      return "figure";
    case BoxChoice::kFit:
      return "fit";
    case BoxChoice::kSolid:
      return "solid";
  }
  return "figure";
}

std::optional<BoxChoice> BoxChoiceNamed(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const BoxChoice choice : kChoices) {
    if (BoxChoiceName(choice) == lower) return choice;
  }
  return std::nullopt;
}

std::string BoxChoiceNames() {
  return std::string(BoxChoiceName(BoxChoice::kFigure)) + ", " +
         std::string(BoxChoiceName(BoxChoice::kFit)) + " or " +
         std::string(BoxChoiceName(BoxChoice::kSolid));
}

Box3 SearchRegion() {
  return {{-kSearchReach, -kSearchReach, -kSearchReach},
          {kSearchReach, kSearchReach, kSearchReach}};
}

Box3 FigureRegion(const ShapeInfo& shape) {
  Box3 region = SearchRegion();
  if (MadeWithOct(shape)) region.min[1] = kOctArmsAxisY;
  return region;
}

Box3 DefaultBox(const ShapeInfo& shape, const std::vector<double>& parameters,
                const WorkControl& work, BoxChoice choice) {
  CheckParameters(shape, parameters);
  if (TakesSteadyBox(parameters, choice)) return SteadyFigureBox(shape, work);
  return BoxAt(shape, parameters, choice, work);
}

Box3 DefaultBoxOfAll(const ShapeInfo& shape, const std::vector<std::vector<double>>& parameter_sets,
                     int threads, const WorkControl& work, BoxChoice choice) {
  if (parameter_sets.empty()) throw std::invalid_argument("no parameter sets to bound");
  for (const std::vector<double>& parameters : parameter_sets) CheckParameters(shape, parameters);
  const bool steady =
      std::all_of(parameter_sets.begin(), parameter_sets.end(),
                  [&](const std::vector<double>& p) { return TakesSteadyBox(p, choice); });
  if (steady) return SteadyFigureBox(shape, work);
  std::vector<Box3> boxes(parameter_sets.size());
  ParallelFor(static_cast<std::int64_t>(boxes.size()), threads, [&](std::int64_t k, int) {
    boxes[static_cast<std::size_t>(k)] =
        DefaultBox(shape, parameter_sets[static_cast<std::size_t>(k)], work, choice);
  });
  Box3 all = boxes.front();
  for (const Box3& box : boxes) all = Union(all, box);
  return all;
}

}  // namespace zembra::toolkit
