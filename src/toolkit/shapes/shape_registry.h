// The shapes the toolkit knows: the eleven exports of the library, by export name
// (FOct, FMeta2CR, ...) or short name (oct, cr, meta4, ...), case-insensitive,
// with their parameters, a description and a default box.
//
// A front end looks a shape up with LookUpShape and checks its parameters
// with ParseParameters or CheckParameters, then gets a field from
// field/field_factory.h and a box from field/default_box.h. All of them
// throw UsageError with a one-line message on bad input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "boundary/export_table.h"

namespace zembra::toolkit::inline shapes {

/// Every shape is one of the library's exports, numbered by its ordinal.
using ShapeId = zembra::ExportId;

/// What the toolkit knows about one shape.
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

/// Parses the shape's parameters from text (each by ReadReal: decimal or
/// C99 hex); throws UsageError when one is missing, extra, not a number,
/// NaN or infinite.
std::vector<double> ParseParameters(const ShapeInfo& shape, const std::vector<std::string>& texts);

/// Throws UsageError unless `parameters` has the shape's count and all are finite.
void CheckParameters(const ShapeInfo& shape, const std::vector<double>& parameters);

/// "t = 0.5, ..." for messages and summaries; empty for a plain model.
std::string DescribeParameters(const ShapeInfo& shape, const std::vector<double>& parameters);

/// "robot", "cr-0.5", "meta4-0.3-0.6": the short name and the parameters,
/// for a file named after the shape.
std::string FileStem(const ShapeInfo& shape, const std::vector<double>& parameters);

}  // namespace zembra::toolkit::inline shapes
