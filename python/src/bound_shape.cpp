/*
 * Ties a shape's name, parameters and box argument from Python to the toolkit. Bind looks the
 * shape up and checks it once, and the methods of BoundShape rely on that; Request only fills in a
 * request and does neither. Both routes let BoxChoiceOf decide first whether the box is a named
 * choice, and hand anything else to AsBox.
 */
#include "bound_shape.h"

#include "arrays.h"
#include "long_work.h"
#include "toolkit/core/error.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "zembra/batch.h"

namespace zembra::python {

std::unique_ptr<toolkit::FieldSource> BoundShape::Field() const {
  return toolkit::MakeBuiltinFieldSource(*info, parameters);
}

PyObject* outside_box_warning = nullptr;

std::optional<toolkit::BoxChoice> BoxChoiceOf(py::handle box) {
  if (box.is_none()) return toolkit::BoxChoice::kFigure;
  // No choice here is not an error: it tells the caller to read the box as numbers.
  if (!py::isinstance<py::str>(box)) return std::nullopt;
  const std::string name = py::cast<std::string>(box);
  const std::optional<toolkit::BoxChoice> choice = toolkit::BoxChoiceNamed(name);
  if (!choice) {
    throw toolkit::UsageError("box " + toolkit::Quoted(name) + " is none of " +
                              toolkit::BoxChoiceNames() +
                              "; give one of them or (xmin, ymin, zmin, xmax, ymax, zmax)");
  }
  return choice;
}

void WarnIfBeyond(toolkit::Beyond beyond) {
  const std::string warning = toolkit::BeyondBoxWarning(beyond);
  if (warning.empty()) return;
  const std::string message = warning + "; box=\"solid\" includes them";
  // Level 2: the caller of the package's method, not the package itself.
  if (PyErr_WarnEx(outside_box_warning, message.c_str(), 2) < 0) throw py::error_already_set();
}

toolkit::Box3 BoundShape::BoxOr(py::handle box) const {
  const std::optional<toolkit::BoxChoice> choice = BoxChoiceOf(box);
  // The Python object is dealt with before the long work starts, since the lambda runs with the
  // GIL released and must not touch it.
  if (!choice) return AsBox(box);
  toolkit::Box3 found;
  RunLongWork(py::none(), [&](const toolkit::WorkControl& control) {
    found = toolkit::DefaultBox(*info, parameters, control, *choice);
  });
  return found;
}

BoundShape Bind(const std::string& name, const std::vector<double>& parameters) {
  BoundShape shape;
  // Only the address is kept, so the registry's entry must outlive the BoundShape and its copies.
  shape.info = &toolkit::LookUpShape(name);
  toolkit::CheckParameters(*shape.info, parameters);
  shape.parameters = parameters;
  // Uses the entry's export name, not the caller's text, which may be the short name.
  shape.batch_id = zembra_batch_export_id(shape.info->export_name.c_str());
  return shape;
}

toolkit::ShapeRequest Request(const std::string& name, const std::vector<double>& parameters,
                              py::handle box) {
  toolkit::ShapeRequest request;
  request.name = name;
  request.parameters = parameters;
  if (const std::optional<toolkit::BoxChoice> choice = BoxChoiceOf(box)) {
    request.box_choice = *choice;
  } else {
    request.box = AsBox(box);
  }
  return request;
}

int Threads(int requested) {
  if (requested < 0) {
    throw py::value_error("threads must be 0 (every CPU the process may use) or positive, got " +
                          std::to_string(requested));
  }
  return toolkit::ResolveThreads(requested);
}

}  // namespace zembra::python
