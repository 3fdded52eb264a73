// The options every shape command shares: SHAPE, -p, --library, --box,
// --threads. A command adds them with AddShapeOptions and, in its callback,
// turns them into a field and a box with ResolveShape.
//
//   ShapeOptions options;
//   CLI::App* render = app.add_subcommand("render", "...");
//   AddShapeOptions(*render, options);
//   render->callback([&] { ResolvedShape shape = ResolveShape(options); ... });
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "toolkit/core/box.h"
#include "toolkit/field/field_source.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::cli {

/// The shape options as given on the command line.
struct ShapeOptions {
  std::string shape_name;
  std::vector<std::string> parameters;  ///< -p, as text (parsed by ResolveShape)
  std::string library_path;             ///< --library; empty for the built-in code
  std::vector<double> box;              ///< --box: xmin ymin zmin xmax ymax zmax, or empty
  int threads = 0;                      ///< --threads; 0 for every CPU the process may use
};

/// A shape ready to sample: its registry entry, parameters, field and box.
struct ResolvedShape {
  const toolkit::ShapeInfo* info = nullptr;
  std::vector<double> parameters;
  std::unique_ptr<toolkit::FieldSource> field;
  toolkit::Box3 box;
};

/// Checks that an option's value is not empty (for --library).
CLI::Validator NonEmptyPath();

/// Checks that an option's value is a thread count: a whole number from 1 up.
CLI::Validator ThreadCount();

/// Adds SHAPE (positional), -p/--parameters, --library, --box and --threads to `command`.
void AddShapeOptions(CLI::App& command, ShapeOptions& options);

/// The box given with --box, checked; none when --box was not given.
std::optional<toolkit::Box3> GivenBox(const ShapeOptions& options);

/// Looks the shape up, parses and checks its parameters, loads the field and
/// finds the box (--box or the default); throws UsageError on bad input.
ResolvedShape ResolveShape(const ShapeOptions& options);

/// Prints a warning line on stderr when the field is NaN in part of the
/// shape's box (the toolkit refuses a box where it is NaN everywhere).
void WarnWhereNan(const ResolvedShape& shape);

/// Help text listing the shape names, for a command's footer.
std::string ShapeNamesHelp();

}  // namespace zembra::cli
