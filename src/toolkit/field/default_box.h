// Default boxes: a box holding a shape's solid with its parameters, with a
// margin of a few percent on every side. Which solid is the box choice's:
// the figure (Oct without the detached bar of its arms' ring, and one box
// for a morph's whole range), the figure at the given parameters alone, or
// the whole solid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

/// Which box a request takes when it gives none of its own. Every front end
/// names them by BoxChoiceName.
enum class BoxChoice {
  /// The figure: Oct's solid without the far side of its arms' ring (a bar
  /// near y = -4.1, detached from the figure), and for a morph with every
  /// parameter in [0, 1] one box for the whole range (the union of its
  /// models' figure boxes), so that a sweep keeps one box. The default.
  kFigure,
  /// The figure at the given parameters alone: the smallest default box.
  kFit,
  /// The whole solid at the given parameters, bar and all.
  kSolid,
};

/// "figure", "fit", "solid".
std::string_view BoxChoiceName(BoxChoice choice);

/// The choice named `name` (as BoxChoiceName gives it, any letter case), or none.
std::optional<BoxChoice> BoxChoiceNamed(std::string_view name);

/// "figure, fit or solid": the names, for help and messages.
std::string BoxChoiceNames();

/// The part of SearchRegion() the figure of `shape` lies in: all of it, but
/// for the shapes made with Oct, cut at the axis of Oct's arms' ring (y =
/// -2.1) so that the far side of the ring lies outside.
Box3 FigureRegion(const ShapeInfo& shape);

/// A box holding every inside point of the shape's solid within the
/// choice's region (SearchRegion() for kSolid, FigureRegion() otherwise),
/// with a margin of a few percent on every side, found by interval
/// enclosures. A morph's figure box holds its solid for every parameter in
/// [0, 1] (outside that range it is the fit box); a solid that reaches the
/// figure region's cut is not a figure apart and gets its kSolid box.
/// Throws UsageError (asking for a box) when the solid has no inside points
/// there or reaches the region's sides (a morph extrapolated far beyond its
/// models, say), and Cancelled soon after work.cancel is set (it reports no
/// progress).
Box3 DefaultBox(const ShapeInfo& shape, const std::vector<double>& parameters,
                const WorkControl& work = {}, BoxChoice choice = BoxChoice::kFigure);

/// One box holding the choice's solid of the shape with each of the
/// parameter sets (at least one), found in parallel on up to `threads`
/// threads (0: every CPU the process may use): one box for every frame of an
/// animation. Cancelled as DefaultBox is.
Box3 DefaultBoxOfAll(const ShapeInfo& shape, const std::vector<std::vector<double>>& parameter_sets,
                     int threads = 0, const WorkControl& work = {},
                     BoxChoice choice = BoxChoice::kFigure);

}  // namespace zembra::toolkit
