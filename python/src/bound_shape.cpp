#include "bound_shape.h"

#include "arrays.h"
#include "long_work.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "zembra/batch.h"

namespace zembra::python {

std::unique_ptr<toolkit::FieldSource> BoundShape::Field() const {
  return toolkit::MakeBuiltinFieldSource(*info, parameters);
}

toolkit::Box3 BoundShape::BoxOr(py::handle box) const {
  if (!box.is_none()) return AsBox(box);
  toolkit::Box3 found;
  RunLongWork(py::none(), [&](const toolkit::WorkControl& control) {
    found = toolkit::DefaultBox(*info, parameters, control);
  });
  return found;
}

BoundShape Bind(const std::string& name, const std::vector<double>& parameters) {
  BoundShape shape;
  shape.info = &toolkit::LookUpShape(name);
  toolkit::CheckParameters(*shape.info, parameters);
  shape.parameters = parameters;
  shape.batch_id = zembra_batch_export_id(shape.info->export_name.c_str());
  return shape;
}

toolkit::ShapeRequest Request(const std::string& name, const std::vector<double>& parameters,
                              py::handle box) {
  toolkit::ShapeRequest request;
  request.name = name;
  request.parameters = parameters;
  if (!box.is_none()) request.box = AsBox(box);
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
