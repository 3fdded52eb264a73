// Values, gradients and enclosures at points and boxes, and grids. Values
// come from the batch library, in pieces of a few thousand points spread
// over threads; each point's bits depend on its coordinates alone, so the
// thread count and the pieces never change them. Grid points take their
// coordinates from zembra_batch_grid_coordinate with their index in the whole
// grid, so a block of a grid has exactly the bits of the same points of the
// whole grid (and of the batch library's own grid sampler).
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "bound_shape.h"
#include "long_work.h"
#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/work.h"
#include "zembra/batch.h"

namespace zembra::python {

namespace {

using toolkit::WorkTracker;

// Points per piece of work: small enough for a thread's scratch to stay in
// cache, large enough that a call into the batch library costs nothing.
constexpr std::size_t kPiece = 8192;

// Rounds up, so a short tail gets a piece of its own: 8192 points make 1 piece, 8193 make 2, and
// none make 0.
std::int64_t PieceCount(std::size_t points) {
  return static_cast<std::int64_t>((points + kPiece - 1) / kPiece);
}

// The batch library keeps its message per thread, so this has to run on the thread that made the
// failing call, before that thread makes another. That is why the piece lambdas call it themselves
// instead of handing the status back.
void CheckStatus(int status) {
  if (status != ZEMBRA_BATCH_OK) throw std::runtime_error(zembra_batch_last_error());
}

// The first argument has two meanings: with y and z both None it is the whole point array,
// otherwise it is the x axis alone. Giving just one of y and z is refused, since either reading
// would be a guess.
PointSet ReadPoints(py::handle points_or_x, py::handle y, py::handle z) {
  if (y.is_none() && z.is_none()) return PointSet::FromPoints(points_or_x);
  if (y.is_none() || z.is_none()) {
    throw py::type_error("give the points as one (N, 3) array, or as x, y and z arrays");
  }
  return PointSet::FromAxes(points_or_x, y, z);
}

// Three coordinate scratch arrays of kPiece each, one set per worker.
struct Scratch {
  // Empty until the first Axis call, so a worker that never needs scratch allocates none.
  std::vector<double> coordinates;
  double* Axis(int a) {
    // The size is the same on every call, so only the first one allocates. Callers hold the x
    // pointer while asking for y and z, and a later resize that grew the vector would leave it
    // dangling.
    coordinates.resize(3 * kPiece);
    return coordinates.data() + std::size_t(a) * kPiece;
  }
};

// Picks the cheapest route the point layout allows: packed points and contiguous axes are read in
// place, anything else is gathered into the worker's scratch first. Each piece writes only
// out[first, first + count), so the workers need no lock on the result.
void EvaluateAt(const BoundShape& shape, const PointSet& points, double* out, int threads,
                Watch& watch) {
  const std::size_t n = points.Count();
  const std::int64_t pieces = PieceCount(n);
  // Indexed by worker, not by piece: a worker reuses its set from piece to piece and shares it
  // with no other. Worker numbers must therefore stay below `threads`.
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  WorkTracker tracker(watch.Control(), static_cast<std::uint64_t>(pieces));
  const double* parameters = shape.parameters.data();
  const std::size_t parameter_count = shape.parameters.size();
  ForPieces(pieces, threads, watch, [&](std::int64_t piece, int worker) {
    const std::size_t first = static_cast<std::size_t>(piece) * kPiece;
    // The last piece may be short: with n = 10000, piece 1 starts at 8192 and holds 1808 points.
    const std::size_t count = std::min(kPiece, n - first);
    if (points.Packed() != nullptr) {
      CheckStatus(zembra_batch_evaluate_points(shape.batch_id, parameters, parameter_count, count,
                                               points.Packed() + first, out + first));
    } else if (points.Contiguous(0) != nullptr) {
      // Only axis 0 is tested, so this branch relies on PointSet giving contiguous pointers for
      // all three axes or for none.
      CheckStatus(zembra_batch_evaluate(shape.batch_id, parameters, parameter_count, count,
                                        points.Contiguous(0) + first, points.Contiguous(1) + first,
                                        points.Contiguous(2) + first, out + first));
    } else {
      Scratch& own = scratch[static_cast<std::size_t>(worker)];
      double *x = own.Axis(0), *y = own.Axis(1), *z = own.Axis(2);
      points.Gather(first, count, x, y, z);
      CheckStatus(zembra_batch_evaluate(shape.batch_id, parameters, parameter_count, count, x, y, z,
                                        out + first));
    }
    tracker.Advance();
  });
  tracker.Finish();
}

// Name, parameters, thread count and points are all read before the result is allocated, so a bad
// argument costs no memory. The result takes the shape of the points as PointSet reports it.
py::array Values(const std::string& name, const std::vector<double>& parameters,
                 py::handle points_or_x, py::handle y, py::handle z, int threads) {
  const BoundShape shape = Bind(name, parameters);
  const int workers = Threads(threads);
  const PointSet points = ReadPoints(points_or_x, y, z);
  toolkit::CheckMemory(Bytes(points.Count(), sizeof(double)),
                       "values at " + std::to_string(points.Count()) + " points");
  py::array_t<double> out(points.Shape());
  // Taken before the batch starts, so that the workers write through a plain pointer and leave the
  // Python array object alone.
  double* result = out.mutable_data();
  RunBatch(py::none(), [&](Watch& watch) { EvaluateAt(shape, points, result, workers, watch); });
  return out;
}

// Works like Values, but calls the field point by point instead of the batch library, so every
// layout goes through Gather.
py::array Gradients(const std::string& name, const std::vector<double>& parameters,
                    py::handle points_or_x, py::handle y, py::handle z, int threads) {
  const BoundShape shape = Bind(name, parameters);
  const int workers = Threads(threads);
  const PointSet points = ReadPoints(points_or_x, y, z);
  const std::size_t n = points.Count();
  toolkit::CheckMemory(Bytes(n, 3 * sizeof(double)),
                       "gradients at " + std::to_string(n) + " points");
  std::vector<py::ssize_t> shape_out = points.Shape();
  // The three components form the last axis of a C-ordered array, which puts them next to each
  // other in memory; the writes below depend on that.
  shape_out.push_back(3);
  py::array_t<double> out(shape_out);
  double* result = out.mutable_data();
  // One field object serves all workers at once, so ValueAndGradient must not change state that
  // the calls share.
  const auto field = shape.Field();
  RunBatch(py::none(), [&](Watch& watch) {
    const std::int64_t pieces = PieceCount(n);
    std::vector<Scratch> scratch(static_cast<std::size_t>(workers));
    WorkTracker tracker(watch.Control(), static_cast<std::uint64_t>(pieces));
    ForPieces(pieces, workers, watch, [&](std::int64_t piece, int worker) {
      const std::size_t first = static_cast<std::size_t>(piece) * kPiece;
      const std::size_t count = std::min(kPiece, n - first);
      Scratch& own = scratch[static_cast<std::size_t>(worker)];
      double *x = own.Axis(0), *yy = own.Axis(1), *zz = own.Axis(2);
      points.Gather(first, count, x, yy, zz);
      for (std::size_t p = 0; p < count; ++p) {
        const Dual dual = field->ValueAndGradient(x[p], yy[p], zz[p]);
        // Offsets count doubles, three to a point: in piece 1, p = 5 is point 8197, whose gradient
        // starts at double 24591.
        double* gradient = result + 3 * (first + p);
        gradient[0] = dual.dx;
        gradient[1] = dual.dy;
        gradient[2] = dual.dz;
      }
      tracker.Advance();
    });
    tracker.Finish();
  });
  return out;
}

// Evaluates the field once, with an interval per axis in place of numbers, and returns the bounds
// of the result. It is a single call, so it runs on the calling thread without RunBatch.
py::tuple Enclose(const std::string& name, const std::vector<double>& parameters, py::handle box) {
  const BoundShape shape = Bind(name, parameters);
  const toolkit::Box3 region = AsBox(box);
  const Interval range = shape.Field()->Enclose(Interval(region.min[0], region.max[0]),
                                                Interval(region.min[1], region.max[1]),
                                                Interval(region.min[2], region.max[2]));
  return py::make_tuple(range.lo, range.hi);
}

std::string CountsText(const std::array<std::size_t, 3>& counts) {
  return std::to_string(counts[0]) + "x" + std::to_string(counts[1]) + "x" +
         std::to_string(counts[2]);
}

// The coordinates of grid indices [start, start + count) along one axis.
std::vector<double> AxisCoordinates(double lo, double hi, std::size_t start, std::size_t count,
                                    std::size_t n) {
  std::vector<double> coordinates(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Both the index and n refer to the whole grid. With lo = 0, hi = 1, n = 5 and start = 2, two
    // coordinates come out as 0.5 and 0.75; block-relative values would stretch the block over the
    // whole box.
    coordinates[i] = zembra_batch_grid_coordinate(lo, hi, start + i, n);
  }
  return coordinates;
}

// Fills `out` (the block in Fortran order: x fastest) with the values at
// the block's points, each coordinate by the whole grid's formula.
void SampleBlock(const BoundShape& shape, const toolkit::Box3& box,
                 const std::array<std::size_t, 3>& counts, const std::array<std::size_t, 3>& start,
                 const std::array<std::size_t, 3>& block, double* out, int threads, Watch& watch) {
  // One table per axis, computed before the threads start and only read by them. This takes
  // block[0] + block[1] + block[2] coordinate computations instead of three for each point.
  std::vector<double> axes[3];
  for (int a = 0; a < 3; ++a) {
    axes[a] = AxisCoordinates(box.min[a], box.max[a], start[a], block[a], counts[a]);
  }
  // The product is not checked here; Grid has already refused sizes that overflow.
  const std::size_t n = block[0] * block[1] * block[2];
  const std::int64_t pieces = PieceCount(n);
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  WorkTracker tracker(watch.Control(), static_cast<std::uint64_t>(pieces));
  ForPieces(pieces, threads, watch, [&](std::int64_t piece, int worker) {
    const std::size_t first = static_cast<std::size_t>(piece) * kPiece;
    const std::size_t count = std::min(kPiece, n - first);
    Scratch& own = scratch[static_cast<std::size_t>(worker)];
    double *x = own.Axis(0), *y = own.Axis(1), *z = own.Axis(2);
    // Turns the flat index back into block indices. For a 100x50x4 block, first = 8192 gives i =
    // 92, j = 31, k = 1, and 92 + 100 * (31 + 50 * 1) is 8192 again. An empty block has no pieces,
    // so these divisions never meet a zero.
    std::size_t i = first % block[0], j = first / block[0] % block[1],
                k = first / block[0] / block[1];
    for (std::size_t p = 0; p < count; ++p) {
      x[p] = axes[0][i];
      y[p] = axes[1][j];
      z[p] = axes[2][k];
      // Steps the indices like an odometer, x fastest, to save the divisions for each point. After
      // the block's last point k equals block[2], but the loop ends before it is used.
      if (++i == block[0]) {
        i = 0;
        if (++j == block[1]) {
          j = 0;
          ++k;
        }
      }
    }
    CheckStatus(zembra_batch_evaluate(shape.batch_id, shape.parameters.data(),
                                      shape.parameters.size(), count, x, y, z, out + first));
    tracker.Advance();
  });
  tracker.Finish();
}

py::array Grid(const std::string& name, const std::vector<double>& parameters, py::handle counts,
               py::handle box, py::handle start, py::handle block, int threads,
               py::handle progress) {
  const BoundShape shape = Bind(name, parameters);
  const int workers = Threads(threads);
  const std::array<std::size_t, 3> n = AsCounts(counts, "shape");
  const toolkit::Box3 region = shape.BoxOr(box);
  const std::array<std::size_t, 3> first =
      start.is_none() ? std::array<std::size_t, 3>{} : AsCounts(start, "start");
  std::array<std::size_t, 3> size{};
  // The default block runs from start to the end of the grid. The min keeps the unsigned
  // subtraction from wrapping when start lies beyond the grid; the size is then 0 and the check
  // below rejects the start.
  for (int a = 0; a < 3; ++a) size[a] = n[a] - std::min(n[a], first[a]);
  if (!block.is_none()) size = AsCounts(block, "block");
  for (int a = 0; a < 3; ++a) {
    // Written as a subtraction because first + size could overflow. With n = 10 and first = 8, a
    // size of 3 is refused as more than 2; first = 10 with size 0 passes as an empty block.
    if (first[a] > n[a] || size[a] > n[a] - first[a]) {
      throw py::value_error("the block at " + CountsText(first) + " of " + CountsText(size) +
                            " points does not fit the " + CountsText(n) + " grid");
    }
  }
  std::uint64_t points = 0;
  // Checks the point count and then its size in bytes. A block of 2^21 points a side has 2^63
  // points, which fits 64 bits, but its bytes do not, so the last test refuses it.
  if (__builtin_mul_overflow(std::uint64_t(size[0]), std::uint64_t(size[1]), &points) ||
      __builtin_mul_overflow(points, std::uint64_t(size[2]), &points) ||
      points > UINT64_MAX / sizeof(double)) {
    throw toolkit::UsageError("a grid of " + CountsText(size) + " points is too large to address");
  }
  toolkit::CheckMemory(points * sizeof(double), "a grid of " + CountsText(size) + " points");
  // Fortran order has to match SampleBlock, which writes x fastest; in C order the same values
  // would land at the wrong [i, j, k].
  py::array_t<double, py::array::f_style> out(
      {py::ssize_t(size[0]), py::ssize_t(size[1]), py::ssize_t(size[2])});
  double* result = out.mutable_data();
  RunBatch(progress, [&](Watch& watch) {
    SampleBlock(shape, region, n, first, size, result, workers, watch);
  });
  return out;
}

py::tuple GridCoordinates(py::handle box, py::handle counts) {
  const toolkit::Box3 region = AsBox(box);
  const std::array<std::size_t, 3> n = AsCounts(counts, "shape");
  py::list axes;
  for (int a = 0; a < 3; ++a) {
    toolkit::CheckMemory(std::uint64_t(n[a]) * sizeof(double),
                         "a grid axis of " + std::to_string(n[a]) + " points");
    const std::vector<double> coordinates =
        AxisCoordinates(region.min[a], region.max[a], 0, n[a], n[a]);
    // Without a base object pybind11 copies the data, so the vector may go at the end of each
    // pass.
    axes.append(py::array_t<double>(py::ssize_t(coordinates.size()), coordinates.data()));
  }
  return py::tuple(axes);
}

py::tuple BoxTuple(const toolkit::Box3& box) {
  return py::make_tuple(py::make_tuple(box.min[0], box.min[1], box.min[2]),
                        py::make_tuple(box.max[0], box.max[1], box.max[2]));
}

py::list ShapeList() {
  py::list shapes;
  for (const toolkit::ShapeInfo& shape : toolkit::Shapes()) {
    py::list models;
    // The registry names models by id, so each is looked up for its short name. An id that matches
    // no shape adds nothing.
    for (toolkit::ShapeId model : shape.models) {
      for (const toolkit::ShapeInfo& other : toolkit::Shapes()) {
        if (other.id == model) models.append(other.short_name);
      }
    }
    py::dict entry;
    entry["name"] = shape.export_name;
    entry["short_name"] = shape.short_name;
    entry["parameters"] = py::tuple(py::cast(shape.parameter_names));
    entry["description"] = shape.description;
    entry["models"] = py::tuple(models);
    shapes.append(entry);
  }
  return shapes;
}

}  // namespace

void AddSampling(py::module_& module) {
  module.def("shapes", &ShapeList, "The eleven shapes as dicts, in the registry's order.");
  module.def(
      "lookup", [](const std::string& name) { return toolkit::LookUpShape(name).export_name; },
      py::arg("name"), "The export name of the shape called `name`; UsageError if none is.");
  module.def(
      "check_parameters",
      [](const std::string& name, const std::vector<double>& parameters) {
        // Called only for the exception it throws; the bound shape is dropped.
        Bind(name, parameters);
      },
      py::arg("name"), py::arg("parameters"),
      "Raises UsageError unless the shape takes these parameters (their count, all finite).");
  module.def(
      "default_box",
      [](const std::string& name, const std::vector<double>& parameters, py::handle box) {
        const BoundShape shape = Bind(name, parameters);
        return BoxTuple(shape.BoxOr(box));
      },
      py::arg("name"), py::arg("parameters"), py::arg("box") = py::none(),
      "The shape's default box as ((min), (max)): box is \"figure\" (None), \"fit\" or "
      "\"solid\".");
  module.def(
      "check_box", [](py::handle box) { return BoxTuple(AsBox(box)); }, py::arg("box"),
      "The box as ((min), (max)), checked as every front end checks a box.");
  module.def("values", &Values, py::arg("name"), py::arg("parameters"), py::arg("points_or_x"),
             py::arg("y") = py::none(), py::arg("z") = py::none(), py::arg("threads") = 0,
             "Values at points ((N, 3), or x, y, z broadcast), with the exports' bits.");
  module.def("gradients", &Gradients, py::arg("name"), py::arg("parameters"),
             py::arg("points_or_x"), py::arg("y") = py::none(), py::arg("z") = py::none(),
             py::arg("threads") = 0, "Exact gradients at points, shape (..., 3).");
  module.def("enclose", &Enclose, py::arg("name"), py::arg("parameters"), py::arg("box"),
             "An interval (lo, hi) holding every value over the box.");
  module.def("grid", &Grid, py::arg("name"), py::arg("parameters"), py::arg("shape"),
             py::arg("box") = py::none(), py::arg("start") = py::none(),
             py::arg("block") = py::none(), py::arg("threads") = 0,
             py::arg("progress") = py::none(),
             "The block [start, start + block) of the grid of `shape` points over the box, "
             "indexed [i, j, k], in Fortran order.");
  module.def(
      "grid_coordinates",
      [](py::handle shape, py::handle box) { return GridCoordinates(box, shape); },
      py::arg("shape"), py::arg("box"),
      "The grid's x, y and z coordinates, by the batch library's formula.");
  module.def(
      "isa", [] { return std::string(zembra_batch_isa_name(zembra_batch_active_isa())); },
      "The instruction set the batch library evaluates with.");
}

}  // namespace zembra::python
