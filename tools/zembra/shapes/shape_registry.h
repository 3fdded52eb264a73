// The shapes the tool knows: the eleven exports of the library, by export name
// (FOct, FMeta2CR, ...) or short name (oct, cr, meta4, ...), case-insensitive,
// with their parameters, a description and a default box.
//
// For other commands (render, slice, ...): look a shape up with LookUpShape,
// check its parameters with ParseParameters, then get a field from
// field/field_factory.h and a box from DefaultBox. All three throw UsageError
// with a one-line message on bad input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "boundary/export_fields.h"
#include "field/field_source.h"

namespace zembra::tool {

/// Every shape is one of the library's exports, numbered by its ordinal.
using ShapeId = zembra::ExportId;

/// What the tool knows about one shape.
struct ShapeInfo {
  ShapeId id;
  std::string export_name;                   ///< the library's export, e.g. "FMeta2CR"
  std::string short_name;                    ///< e.g. "cr"
  std::vector<std::string> parameter_names;  ///< {}, {"t"} or {"s", "u"}
  std::string description;                   ///< one line for `zembra list`
  std::vector<ShapeId> models;               ///< the plain models it is made of (itself if plain)
};

/// All eleven shapes: the four models, the six two-model morphs, the four-model morph.
const std::vector<ShapeInfo>& Shapes();

/// The shape with this export or short name (any letter case), or nullptr.
const ShapeInfo* FindShape(std::string_view name);

/// Like FindShape, but throws UsageError naming the unknown shape.
const ShapeInfo& LookUpShape(std::string_view name);

/// Parses the shape's parameters from text (decimal or C99 hex); throws
/// UsageError when one is missing, extra, not a number, NaN or infinite.
std::vector<double> ParseParameters(const ShapeInfo& shape, const std::vector<std::string>& texts);

/// Throws UsageError unless `parameters` has the shape's count and all are finite.
void CheckParameters(const ShapeInfo& shape, const std::vector<double>& parameters);

/// A plain model's extents from its definition (no margin).
Box3 ModelExtents(ShapeId model);

/// A box holding the whole solid, with a margin of a few percent on every side.
/// Morphs with parameters in [0, 1] get the union of their models' boxes;
/// otherwise the box is found by interval evaluation over a growing region,
/// and UsageError (asking for --box) is thrown when that finds no bound.
Box3 DefaultBox(const ShapeInfo& shape, const std::vector<double>& parameters);

/// "t = 0.5, ..." for messages and summaries; empty for a plain model.
std::string DescribeParameters(const ShapeInfo& shape, const std::vector<double>& parameters);

/// Throws UsageError unless every side of the box is finite and positive.
void CheckBox(const Box3& box);

}  // namespace zembra::tool
