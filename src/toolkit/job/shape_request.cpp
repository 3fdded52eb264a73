/*
 * Turns a request into a checked shape with its field and box. A caller's own field returns early
 * with `info` left null; a named shape goes through lookup, parameter check, field and box in that
 * order, each step using the ones before. ShapeTitle reads that null to tell the two apart.
 */
#include "toolkit/job/shape_request.h"

#include "toolkit/core/error.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"

namespace zembra::toolkit::inline job {

int CheckedThreads(int requested) {
  if (requested < 0) {
    throw UsageError("threads must be 0 (every CPU) or more, got " + std::to_string(requested));
  }
  return ResolveThreads(requested);
}

ResolvedShape ResolveShape(const ShapeRequest& request, const WorkControl& work) {
  ResolvedShape shape;
  // Comes before the branch, so a given box is checked for both kinds of field and before any
  // field is made.
  if (request.box) CheckBox(*request.box);
  if (request.field) {
    if (!request.box)
      throw UsageError("a field of one's own has no default box; give a box", Setting::kBox);
    shape.name = request.name.empty() ? "field" : request.name;
    shape.field = request.field;
    shape.box = *request.box;
    return shape;
  }
  shape.info = &LookUpShape(request.name);
  shape.name = shape.info->short_name;
  CheckParameters(*shape.info, request.parameters);
  shape.parameters = request.parameters;
  shape.field = MakeFieldSource(*shape.info, shape.parameters, request.library);
  shape.default_box = !request.box;
  // The default box is searched for only when none was given, and that search can be cancelled.
  shape.box =
      request.box ? *request.box : DefaultBox(*shape.info, shape.parameters, CancelOnly(work));
  return shape;
}

std::string ShapeTitle(const ResolvedShape& shape) {
  // A caller's field has no registry entry to describe, so its label is the whole title.
  if (shape.info == nullptr) return shape.name;
  const std::string parameters = DescribeParameters(*shape.info, shape.parameters);
  return shape.info->export_name + (parameters.empty() ? "" : " (" + parameters + ")");
}

}  // namespace zembra::toolkit::inline job
