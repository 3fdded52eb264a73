// The options every shape command shares: SHAPE, -p, --library, --box,
// --threads. A command adds them with AddShapeOptions and, in its callback,
// turns them into the toolkit's request with ShapeRequestFor.
//
//   ShapeOptions options;
//   CLI::App* render = app.add_subcommand("render", "...");
//   AddShapeOptions(*render, options);
//   render->callback([&] { RenderRequest request{ShapeRequestFor(options)}; ... });
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "toolkit/field/nan_scan.h"
#include "toolkit/job/shape_request.h"

namespace zembra::cli {

/// The shape options as given on the command line.
struct ShapeOptions {
  std::string shape_name;
  std::vector<std::string> parameters;  ///< -p, as text (parsed by ResolveShape)
  std::string library_path;             ///< --library; empty for the built-in code
  std::vector<double> box;              ///< --box: xmin ymin zmin xmax ymax zmax, or empty
  toolkit::BoxChoice box_choice = toolkit::BoxChoice::kFigure;  ///< --box figure, fit or solid
  int threads = 0;  ///< --threads; 0 for every CPU the process may use
};

/// Checks that an option's value is not empty (for --library).
CLI::Validator NonEmptyPath();

/// Checks that an option's value is a thread count: a whole number from 1 up.
CLI::Validator ThreadCount();

/// Adds SHAPE (positional), -p/--parameters, --library, --box and --threads to `command`.
void AddShapeOptions(CLI::App& command, ShapeOptions& options);

/// The box given with --box (the toolkit checks it), or none.
std::optional<toolkit::Box3> GivenBox(const ShapeOptions& options);

/// The toolkit's shape request for the options (-p parsed, --box as given);
/// throws UsageError for parameters that are not numbers.
toolkit::ShapeRequest ShapeRequestFor(const ShapeOptions& options);

/// The name of a file of the shape: "robot", "cr-0.5" (the parameters in
/// their shortest text); throws UsageError for an unknown shape.
std::string FileStemFor(const toolkit::ShapeRequest& request);

/// Prints a warning line on stderr when the field was NaN in part of the
/// box sampled (a job refuses a box where it is NaN everywhere).
void WarnWhereNan(const toolkit::NanScan& scan);

/// The warning for inside points beyond the box, with the command's way of
/// including them ("; warning: ... (--box solid includes them)"), for the
/// end of a summary line; empty when there is nothing to tell.
std::string BeyondBoxNote(toolkit::Beyond beyond);

/// Help text listing the shape names, for a command's footer.
std::string ShapeNamesHelp();

}  // namespace zembra::cli
