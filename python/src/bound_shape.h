// A shape named from Python with its parameters, looked up and checked as
// the command does: the registry entry, the parameters, the batch library's
// export id, and the box (given, or the shape's default).
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/field/field_source.h"
#include "toolkit/job/shape_request.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::python {

namespace py = pybind11;

/// A shape and its checked parameters.
struct BoundShape {
  const toolkit::ShapeInfo* info = nullptr;
  std::vector<double> parameters;
  int batch_id = 0;  ///< the export's id in the batch library

  /// The built-in field: values, enclosures and exact gradients.
  std::unique_ptr<toolkit::FieldSource> Field() const;
  /// `box` read as AsBox does, or the shape's default box when it is None
  /// or a box choice's name ("figure", "fit", "solid"), found as long work
  /// (the GIL released, Ctrl-C stops it).
  toolkit::Box3 BoxOr(py::handle box) const;
};

/// Looks the shape up by export or short name and checks its parameters;
/// raises ValueError with the command's message otherwise.
BoundShape Bind(const std::string& name, const std::vector<double>& parameters);

/// The toolkit's shape request: the name, the parameters and `box` read
/// as AsBox does, or a box choice's name ("figure", "fit", "solid"; None:
/// the default, "figure").
toolkit::ShapeRequest Request(const std::string& name, const std::vector<double>& parameters,
                              py::handle box);

/// The box choice `box` names (None: the default), or none when `box` is
/// not a text; UsageError for a text that names no choice.
std::optional<toolkit::BoxChoice> BoxChoiceOf(py::handle box);

/// The class of zembra.OutsideBoxWarning, made once by the module.
extern PyObject* outside_box_warning;

/// Warns with zembra.OutsideBoxWarning when inside points of the shape's
/// solid lie beyond the box used (or may), in Python's words; raises what
/// the warning filter raises (an error under "error").
void WarnIfBeyond(toolkit::Beyond beyond);

/// The thread count for a request (0: every CPU the process may use), as the
/// toolkit resolves it; ValueError for a negative count.
int Threads(int requested);

}  // namespace zembra::python
