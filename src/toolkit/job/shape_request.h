// The part of every job's request that says which field to work on: a shape
// by name with its parameters, evaluated by the built-in code or through a
// library's export (or a field of the caller's own), over a box given or the
// shape's default. Each job (mesh_job.h, picture_jobs.h) resolves it with
// ResolveShape before any work, so every front end gets one set of checks
// and one set of messages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/work.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_source.h"
#include "toolkit/field/nan_scan.h"
#include "toolkit/field/solid_bounds.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit::inline job {

/// Which field, and where.
struct ShapeRequest {
  std::string name;                ///< export or short name, any letter case
  std::vector<double> parameters;  ///< the morph's parameters, in the registry's order
  std::string library;      ///< evaluate this library's export (values only); empty: built in
  std::optional<Box3> box;  ///< the region; none: the shape's default box
  BoxChoice box_choice = BoxChoice::kFigure;  ///< which default box, when none is given
  /// A field of the caller's own (any FieldSource): then `name` only labels
  /// it (empty: "field"), the parameters and library are not read, and a
  /// box must be given.
  std::shared_ptr<const FieldSource> field;
};

/// A request's shape, checked and ready to sample.
struct ResolvedShape {
  const ShapeInfo* info = nullptr;  ///< none for a field of the caller's own
  std::string name;                 ///< the short name, or the caller's label
  std::vector<double> parameters;
  std::shared_ptr<const FieldSource> field;
  Box3 box;
  bool default_box = false;  ///< the box is the shape's default, not given
  /// Whether the solid has inside points beyond the box (within
  /// SearchRegion()): every front end says so, see BeyondBoxWarning.
  Beyond beyond = Beyond::kNone;
};

/// Looks the shape up, checks its parameters and the box, loads the field
/// and finds the default box where none is given; throws UsageError on bad
/// input, Cancelled when work.cancel is set during the default box's search.
ResolvedShape ResolveShape(const ShapeRequest& request, const WorkControl& work = {});

/// Whether inside points of the shape's solid lie beyond `box`: none for
/// the whole solid's default box (it holds them by its making), otherwise
/// FindInsideBeyond within SearchRegion().
Beyond InsideBeyondBox(const FieldSource& field, const Box3& box, bool solid_default_box,
                       const WorkControl& work = {});

/// The warning a front end shows for `beyond` ("inside points of the solid
/// lie outside the box"; "may lie" when unproven), to which it adds its own
/// way of asking for the whole solid's box; empty when there is nothing to
/// tell (kNone, kUnknown).
std::string BeyondBoxWarning(Beyond beyond);

/// Throws UsageError for a negative thread count; returns the count the
/// thread policy gives for the request.
int CheckedThreads(int requested);

/// "FRobot", "FMeta2CR (t = 0.5)": the shape as summaries name it.
std::string ShapeTitle(const ResolvedShape& shape);

}  // namespace zembra::toolkit::inline job
