/*
 * Adds the list subcommand, which prints a table of the registered shapes and then a note on what
 * their default boxes hold. The boxes are worked out first, in parallel, into a vector indexed
 * like the registry, and printed afterwards in one loop, so the rows keep the registry's order
 * whichever box is finished first.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;

std::string BoxText(const Box3& box) {
  // A %.4g number takes at most 11 characters (-1.234e-308), so six of them with their spaces need
  // 72 and fit.
  char text[160];
  std::snprintf(text, sizeof text, "%.4g %.4g %.4g  %.4g %.4g %.4g", box.min[0], box.min[1],
                box.min[2], box.max[0], box.max[1], box.max[2]);
  return text;
}

// Each morph's box is shown with every parameter at 0.5 (one box for the whole range).
std::vector<double> Middle(const ShapeInfo& shape) {
  return std::vector<double>(shape.parameter_names.size(), 0.5);
}

void RunList() {
  const std::vector<ShapeInfo>& shapes = Shapes();
  std::vector<Box3> boxes(shapes.size());
  // The vector has its full size already and each k writes its own element alone, so the threads
  // need no lock.
  ParallelFor(static_cast<std::int64_t>(shapes.size()), 0, [&](std::int64_t k, int) {
    const ShapeInfo& shape = shapes[static_cast<std::size_t>(k)];
    boxes[static_cast<std::size_t>(k)] = DefaultBox(shape, Middle(shape));
  });
  std::printf("%-9s %-8s %-6s %-42s %s\n", "export", "short", "params", "default box (min  max)",
              "description");
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const ShapeInfo& shape = shapes[k];
    std::string parameters;
    for (const std::string& name : shape.parameter_names) {
      // The space goes in only after a first name: s and u give "s u".
      parameters += (parameters.empty() ? "" : " ") + name;
    }
    // The widths must match the heading's; they pad but never cut a longer text.
    std::printf("%-9s %-8s %-6s %-42s %s\n", shape.export_name.c_str(), shape.short_name.c_str(),
                parameters.empty() ? "-" : parameters.c_str(), BoxText(boxes[k]).c_str(),
                shape.description.c_str());
  }
  std::printf(
      "Default boxes come from interval enclosures and hold the figure: each holds every inside\n"
      "point within %g units of the origin, but for Oct's, which leaves out the far side of its\n"
      "arms' ring (a bar near y = -4.1, detached from the figure, about 3.7%% of Oct's volume;\n"
      "--box solid takes it in). A morph's box holds its solid for every parameter in [0, 1]\n"
      "(--box fit: the box of one parameter's solid). Whenever inside points lie outside the box\n"
      "used, the summary line says so.\n",
      kSearchReach);
}

}  // namespace

void AddListCommand(CLI::App& app) {
  CLI::App* list =
      app.add_subcommand("list", "list the shapes, their parameters and default boxes");
  list->footer("Example:\n  zembra list");
  list->callback(RunList);
}

}  // namespace zembra::cli
