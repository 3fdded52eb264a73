// The parts of the module zembra._core, each adding its functions.
#pragma once

#include <pybind11/pybind11.h>

namespace zembra::python {

namespace py = pybind11;

/// Shapes, default boxes, values, gradients, enclosures and grids.
void AddSampling(py::module_& module);

/// Meshes: meshing a shape, encoding and saving STL, PLY and OBJ.
void AddMeshing(py::module_& module);

/// Certified distances: at points, and narrow bands as OpenVDB files.
void AddDistances(py::module_& module);

/// Pictures: render, slice, animation frames, PNG, GIF and animated PNG.
void AddPictures(py::module_& module);

/// The zembra command's whole command line, for `python -m zembra`.
void AddCommandLine(py::module_& module);

}  // namespace zembra::python
