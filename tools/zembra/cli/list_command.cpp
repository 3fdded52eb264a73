#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "shapes/shape_registry.h"

namespace zembra::tool {

namespace {

std::string BoxText(const Box3& box) {
  char text[160];
  std::snprintf(text, sizeof text, "%.4g %.4g %.4g  %.4g %.4g %.4g", box.min[0], box.min[1],
                box.min[2], box.max[0], box.max[1], box.max[2]);
  return text;
}

void RunList() {
  std::printf("%-9s %-8s %-6s %-42s %s\n", "export", "short", "params", "default box (min  max)",
              "description");
  for (const ShapeInfo& shape : Shapes()) {
    std::string parameters;
    std::vector<double> middle;
    for (const std::string& name : shape.parameter_names) {
      parameters += (parameters.empty() ? "" : " ") + name;
      middle.push_back(0.5);
    }
    std::printf("%-9s %-8s %-6s %-42s %s\n", shape.export_name.c_str(), shape.short_name.c_str(),
                parameters.empty() ? "-" : parameters.c_str(), BoxText(DefaultBox(shape, middle)).c_str(),
                shape.description.c_str());
  }
  std::printf("Morph boxes hold for parameters in [0, 1]; others are bounded by interval search.\n");
}

}  // namespace

void AddListCommand(CLI::App& app) {
  CLI::App* list = app.add_subcommand("list", "list the shapes, their parameters and default boxes");
  list->footer("Example:\n  zembra list");
  list->callback(RunList);
}

}  // namespace zembra::tool
