// Default boxes: a box holding the whole solid of a shape with its
// parameters, with a margin of a few percent on every side.
#pragma once

#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/work.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {

/// Half the side of the cube, centred on the origin, within which the
/// default boxes are sought: 128 units, some sixty times the models' size.
inline constexpr double kSearchReach = 128.0;

/// The cube within which DefaultBox seeks the solid.
Box3 SearchRegion();

/// A box holding every inside point of the shape's solid within
/// SearchRegion(), with a margin of a few percent on every side, found by
/// interval enclosures. Throws UsageError (asking for --box) when the solid
/// has no inside points there or reaches the region's sides (a morph
/// extrapolated far beyond its models, say), and Cancelled soon after
/// work.cancel is set (it reports no progress).
Box3 DefaultBox(const ShapeInfo& shape, const std::vector<double>& parameters,
                const WorkControl& work = {});

/// The union of the default boxes of the shape with each of the parameter
/// sets (at least one), found in parallel on up to `threads` threads (0:
/// every CPU the process may use): one box holding the solid of every frame
/// of an animation. Cancelled as DefaultBox is.
Box3 DefaultBoxOfAll(const ShapeInfo& shape, const std::vector<std::vector<double>>& parameter_sets,
                     int threads = 0, const WorkControl& work = {});

}  // namespace zembra::toolkit
