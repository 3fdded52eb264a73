// What the picture commands share: picture sizes and the look options of
// render and animate.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/shape_options.h"
#include "toolkit/core/error.h"
#include "toolkit/picture/renderer.h"

namespace zembra::cli {

/// A picture's size in pixels.
struct Size {
  int width = 0, height = 0;
};

/// WIDTHxHEIGHT with each side in [1, 32768]; throws UsageError otherwise.
Size ParseSize(const std::string& text);

/// How render and animate make the picture look, as given.
struct LookOptions {
  std::string size;
  std::string view = "";  ///< empty: the shape's own view
  std::string projection = "orthographic";
  std::string background = "#f2f1ec";
  std::vector<double> frame = {};  ///< --frame: xmin ymin zmin xmax ymax zmax, or empty
};

/// Adds --size, --view, --projection, --background and --frame to `command`.
void AddLookOptions(CLI::App& command, LookOptions& look, const char* view_help);

/// Render options from the look options and the thread count; throws UsageError on bad values.
toolkit::picture::RenderOptions RenderOptionsFor(const LookOptions& look,
                                                 const ShapeOptions& shape);

/// Whether the look asks for the shape's own view (no --view).
inline bool DefaultViewAsked(const LookOptions& look) { return look.view.empty(); }

/// The parameter sets of --at or --path: each text one set, its numbers
/// separated by commas ("0.5", "0.25,0.75"); throws CLI11's validation
/// error naming `option` for a number that is not one.
std::vector<std::vector<double>> ParameterSets(const std::string& option,
                                               const std::vector<std::string>& texts);

/// How the ray caster steps rays, for the help of render and animate.
extern const char kRaySearchHelp[];

}  // namespace zembra::cli
