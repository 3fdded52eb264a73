#include "cli/shape_options.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/field/nan_scan.h"

namespace zembra::cli {

using namespace zembra::toolkit;

CLI::Validator NonEmptyPath() {
  return CLI::Validator(
      [](std::string& text) { return text.empty() ? std::string("needs a path") : std::string(); },
      "PATH");
}

CLI::Validator ThreadCount() {
  return CLI::Validator(
      [](std::string& text) {
        long long count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error != std::errc() || end != text.data() + text.size() || count < 1 ||
            count > std::numeric_limits<int>::max()) {
          return std::string(
              "must be a whole number from 1 up (leave it out for every CPU the process may use)");
        }
        return std::string();
      },
      "N");
}

void AddShapeOptions(CLI::App& command, ShapeOptions& options) {
  command
      .add_option("shape", options.shape_name,
                  "shape by export or short name (FOct or oct, FMeta2CR or cr, ...)")
      ->required();
  command
      .add_option("-p,--parameters", options.parameters,
                  "morph parameters: t for the two-model morphs, s u for meta4")
      ->expected(0, 2)
      ->allow_extra_args(false);
  command
      .add_option("--library", options.library_path,
                  "evaluate through this library's exports (dlopen, lookup by name): "
                  "values only")
      ->check(NonEmptyPath());
  command.add_option("--box", options.box, "region: xmin ymin zmin xmax ymax zmax")->expected(6);
  command
      .add_option(
          "--threads", options.threads,
          "worker threads (default: every CPU the process may use; more are capped at those)")
      ->check(ThreadCount());
}

std::optional<Box3> GivenBox(const ShapeOptions& options) {
  if (options.box.empty()) return std::nullopt;
  Box3 box;
  for (int a = 0; a < 3; ++a) {
    box.min[a] = options.box[static_cast<std::size_t>(a)];
    box.max[a] = options.box[static_cast<std::size_t>(a) + 3];
  }
  CheckBox(box);
  return box;
}

ResolvedShape ResolveShape(const ShapeOptions& options) {
  ResolvedShape resolved;
  resolved.info = &LookUpShape(options.shape_name);
  resolved.parameters = ParseParameters(*resolved.info, options.parameters);
  const std::optional<Box3> given = GivenBox(options);
  resolved.field = MakeFieldSource(*resolved.info, resolved.parameters, options.library_path);
  resolved.box = given ? *given : DefaultBox(*resolved.info, resolved.parameters);
  return resolved;
}

void WarnWhereNan(const ResolvedShape& shape) {
  const NanScan scan = ScanForNan(*shape.field, shape.box);
  if (!scan.Anywhere() || scan.Everywhere()) return;
  std::fprintf(
      stderr, "zembra: warning: the field is NaN at %llu of %llu points sampled in the box\n",
      static_cast<unsigned long long>(scan.nan), static_cast<unsigned long long>(scan.points));
}

std::string ShapeNamesHelp() {
  std::string text = "Shapes:";
  for (const ShapeInfo& shape : Shapes()) text += " " + shape.short_name;
  return text + " (or their export names; zembra list describes them)";
}

}  // namespace zembra::cli
