#include "cli/shape_options.h"

#include "common/parallel_for.h"
#include "common/usage_error.h"
#include "field/field_factory.h"

namespace zembra::tool {

void AddShapeOptions(CLI::App& command, ShapeOptions& options) {
  command.add_option("shape", options.shape_name,
                     "shape by export or short name (FOct or oct, FMeta2CR or cr, ...)")
      ->required();
  command.add_option("-p,--parameters", options.parameters,
                     "morph parameters: t for the two-model morphs, s u for meta4")
      ->expected(0, 2)
      ->allow_extra_args(false);
  command.add_option("--library", options.library_path,
                     "evaluate through this library's exports (dlopen, lookup by name): "
                     "values only");
  command.add_option("--box", options.box, "region: xmin ymin zmin xmax ymax zmax")
      ->expected(6);
  command.add_option("--threads", options.threads, "worker threads (default: all cores)")
      ->check(CLI::PositiveNumber);
}

ResolvedShape ResolveShape(const ShapeOptions& options) {
  ResolvedShape resolved;
  resolved.info = &LookUpShape(options.shape_name);
  resolved.parameters = ParseParameters(*resolved.info, options.parameters);
  if (!options.box.empty()) {
    for (int a = 0; a < 3; ++a) {
      resolved.box.min[a] = options.box[a];
      resolved.box.max[a] = options.box[a + 3];
    }
    CheckBox(resolved.box);
  }
  resolved.field = MakeFieldSource(*resolved.info, resolved.parameters, options.library_path);
  if (options.box.empty()) resolved.box = DefaultBox(*resolved.info, resolved.parameters);
  return resolved;
}

int ThreadCount(const ShapeOptions& options) {
  return options.threads > 0 ? options.threads : AllCores();
}

std::string ShapeNamesHelp() {
  std::string text = "Shapes:";
  for (const ShapeInfo& shape : Shapes()) text += " " + shape.short_name;
  return text + " (or their export names; zembra list describes them)";
}

}  // namespace zembra::tool
