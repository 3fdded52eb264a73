// zembra._core: the toolkit and the batch library for Python. The public
// package (zembra/__init__.py) wraps these functions with its classes and
// documentation; this module reads and checks the arguments, releases the
// GIL for the work, and raises the toolkit's bad-input messages as
// zembra.UsageError, a ValueError.
#include <pybind11/pybind11.h>

#include <exception>

#include "bindings.h"
#include "toolkit/core/error.h"

#ifndef ZEMBRA_VERSION
#error "ZEMBRA_VERSION must name the library's version"
#endif

PYBIND11_MODULE(_core, module) {
  namespace py = pybind11;
  using namespace zembra::python;
  module.doc() = "The compiled core of the zembra package; use the zembra package itself.";
  module.attr("__version__") = ZEMBRA_VERSION;
  py::register_exception<zembra::toolkit::UsageError>(module, "UsageError", PyExc_ValueError);
  // The cancel flag is only set when a Python error (Ctrl-C) is pending,
  // which is raised instead; this is the fallback.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const zembra::toolkit::Cancelled&) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
  });
  AddSampling(module);
  AddMeshing(module);
  AddPictures(module);
}
