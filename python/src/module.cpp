// zembra._core: the toolkit and the batch library for Python. The public
// package (zembra/__init__.py) wraps these functions with its classes and
// documentation; this module reads and checks the arguments, releases the
// GIL for the work, and raises the toolkit's bad-input messages as
// zembra.UsageError, a ValueError.
#include <pybind11/pybind11.h>

#include <exception>
#include <string>

#include "bindings.h"
#include "bound_shape.h"
#include "toolkit/core/error.h"

#ifndef ZEMBRA_VERSION
#error "ZEMBRA_VERSION must name the library's version"
#endif

namespace {

// The toolkit's message in Python's words: what it asks for, given as the
// calls take it.
std::string InPythonWords(const zembra::toolkit::UsageError& error) {
  switch (error.AsksFor()) {
    case zembra::toolkit::Setting::kParameters:
      return std::string(error.what()) + " after the shape, by position or by name";
    case zembra::toolkit::Setting::kBox:
      return std::string(error.what()) + " with box=";
    case zembra::toolkit::Setting::kFormat:
      return std::string(error.what()) + " with format=";
    case zembra::toolkit::Setting::kNone:
      break;
  }
  return error.what();
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  namespace py = pybind11;
  using namespace zembra::python;
  module.doc() = "The compiled core of the zembra package; use the zembra package itself.";
  module.attr("__version__") = ZEMBRA_VERSION;
  static py::exception<zembra::toolkit::UsageError> usage_error(module, "UsageError",
                                                                PyExc_ValueError);
  outside_box_warning = PyErr_NewExceptionWithDoc(
      "zembra.OutsideBoxWarning",
      "Inside points of the solid lie (or may lie) outside the box a call used: its picture "
      "or mesh leaves them out. box=\"solid\" takes the whole solid in.",
      PyExc_UserWarning, nullptr);
  module.attr("OutsideBoxWarning") = py::handle(outside_box_warning);
  // The cancel flag is only set when a Python error (Ctrl-C) is pending,
  // which is raised instead; this is the fallback.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const zembra::toolkit::UsageError& error) {
      usage_error(InPythonWords(error).c_str());
    } catch (const zembra::toolkit::Cancelled&) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
  });
  AddSampling(module);
  AddMeshing(module);
  AddPictures(module);
  AddCommandLine(module);
  AddDistances(module);
}
