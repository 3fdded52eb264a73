// What the picture commands share: picture sizes and the look options of
// render and animate.
#pragma once

#include <string>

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
  std::string view = "iso";
  std::string projection = "orthographic";
  std::string background = "#f2f1ec";
};

/// Adds --size, --view, --projection and --background to `command`.
void AddLookOptions(CLI::App& command, LookOptions& look, const char* view_help);

/// Render options from the look options and the thread count; throws UsageError on bad values.
toolkit::picture::RenderOptions RenderOptionsFor(const LookOptions& look,
                                                 const ShapeOptions& shape);

/// How the ray caster steps rays, for the help of render and animate.
extern const char kRaySearchHelp[];

}  // namespace zembra::cli
