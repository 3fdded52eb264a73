// Certified distances from Python: points and level sets through the
// toolkit's distance jobs (job/distance_jobs.h), as long work (the GIL
// released, progress and Ctrl-C watched). A point's result depends on the
// point, the shape, the box, the tolerance and the cap alone, so any split
// of the points into calls (a Dask chunk) gives the same bits.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "bound_shape.h"
#include "long_work.h"
#include "toolkit/core/memory.h"
#include "toolkit/job/distance_jobs.h"

namespace zembra::python {

namespace {

using toolkit::distance::CertifiedDistance;

// (values, lower, upper, status) for the (N, 3) points: the signed
// distance (capped as level sets store it when a cap is given) and the
// signed bounds that hold it, lower ≤ upper, NaN for points that are not
// finite; status as DistanceStatus numbers it.
py::tuple Distances(const std::string& name, const std::vector<double>& parameters,
                    py::handle points, py::handle box, std::optional<double> tolerance,
                    std::optional<double> cap, std::optional<std::uint64_t> work_limit, int threads,
                    py::handle progress) {
  py::array_t<double, py::array::c_style | py::array::forcecast> read =
      py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
          AsFloat64(points, "points"));
  if (read.ndim() != 2 || read.shape(1) != 3) {
    throw py::value_error("points must be an (N, 3) array, got shape " + ShapeText(read));
  }
  toolkit::PointDistanceRequest request;
  request.shape = Request(name, parameters, box);
  request.tolerance = tolerance;
  request.cap = cap;
  request.work_limit = work_limit;
  request.threads = Threads(threads);
  const auto count = static_cast<std::size_t>(read.shape(0));
  toolkit::CheckMemory(Bytes(count, sizeof(toolkit::Vec3) + sizeof(CertifiedDistance)),
                       "measuring " + std::to_string(count) + " points");
  request.points.resize(count);
  const double* data = read.data();
  for (std::size_t i = 0; i < count; ++i) {
    request.points[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
  }
  toolkit::PointDistanceResult result;
  RunLongWork(progress, [&](const toolkit::WorkControl& control) {
    result = toolkit::MeasureDistances(request, control);
  });
  const auto size = static_cast<py::ssize_t>(count);
  py::array_t<double> values(size), lower(size), upper(size);
  py::array_t<std::uint8_t> status(size);
  double* v = values.mutable_data();
  double* lo = lower.mutable_data();
  double* hi = upper.mutable_data();
  std::uint8_t* s = status.mutable_data();
  const double limit = cap.value_or(INFINITY);
  for (std::size_t i = 0; i < count; ++i) {
    const CertifiedDistance& found = result.distances.points[i];
    v[i] = std::isfinite(limit) ? toolkit::distance::CappedSignedDistance(found, limit)
                                : found.Signed();
    lo[i] = found.inside ? -found.upper : found.lower;
    hi[i] = found.inside ? -found.lower : found.upper;
    s[i] = static_cast<std::uint8_t>(found.status);
  }
  return py::make_tuple(values, lower, upper, status);
}

// Makes the level set and writes it to `path`; returns (summary line,
// voxel, grid counts, band voxels, searched, at the work limit).
py::tuple LevelSet(const std::string& name, const std::vector<double>& parameters,
                   const std::string& path, py::handle box, std::optional<double> voxel,
                   std::optional<int> resolution, int band, std::optional<double> tolerance,
                   int threads, py::handle progress) {
  toolkit::LevelSetRequest request;
  request.shape = Request(name, parameters, box);
  request.voxel = voxel;
  request.resolution = resolution;
  request.half_width = band;
  request.tolerance = tolerance;
  request.threads = Threads(threads);
  request.output = path;
  toolkit::LevelSetResult result;
  RunLongWork(progress, [&](const toolkit::WorkControl& control) {
    result = toolkit::MakeLevelSet(request, control);
  });
  const auto& grid = result.band.grid;
  return py::make_tuple(toolkit::LevelSetSummary(result), grid.spacing,
                        py::make_tuple(grid.counts[0], grid.counts[1], grid.counts[2]),
                        result.band.band_points, result.band.searched, result.band.work_limited);
}

}  // namespace

void AddDistances(py::module_& module) {
  module.def("distances", &Distances, py::arg("name"), py::arg("parameters"), py::arg("points"),
             py::arg("box") = py::none(), py::arg("tolerance") = py::none(),
             py::arg("cap") = py::none(), py::arg("work_limit") = py::none(),
             py::arg("threads") = 0, py::arg("progress") = py::none(),
             "Certified distances at (N, 3) points: (values, lower, upper, status).");
  module.def("level_set", &LevelSet, py::arg("name"), py::arg("parameters"), py::arg("path"),
             py::arg("box") = py::none(), py::arg("voxel") = py::none(),
             py::arg("resolution") = py::none(), py::arg("band") = 3,
             py::arg("tolerance") = py::none(), py::arg("threads") = 0,
             py::arg("progress") = py::none(),
             "Writes a narrow-band level set of certified distances as an OpenVDB file.");
}

}  // namespace zembra::python
