// Reading what Python hands the module: coordinates, boxes, grid shapes and
// pictures. Each reader checks its argument and raises TypeError (None, not
// numbers, a wrong dtype) or ValueError (a wrong shape) naming it; nothing
// is copied that can be read where it lies.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/work.h"
#include "toolkit/picture/image.h"
#include "zembra.h"

namespace zembra::python {

namespace py = pybind11;

/// count × each bytes, or the largest count of bytes when that overflows
/// (which no machine's memory then holds).
inline std::uint64_t Bytes(std::uint64_t count, std::uint64_t each) {
  std::uint64_t bytes = 0;
  return __builtin_mul_overflow(count, each, &bytes) ? UINT64_MAX : bytes;
}

/// np.asarray(object), with TypeError naming `what` for None or anything
/// numpy cannot read as an array (a ragged list, say).
py::array AsArray(py::handle object, const std::string& what);

/// `object` as a float64 numpy array of any layout: np.asarray, so no copy
/// when it already is one. Integers and every floating-point dtype convert;
/// TypeError for None and for anything else (bool, complex, strings, objects).
py::array AsFloat64(py::handle object, const std::string& what);

/// The shape of a numpy array as text, "(5, 2)".
std::string ShapeText(const py::array& array);

/// Points to evaluate at, in C order over Shape(). Each coordinate is read
/// through its array's own strides (zero along broadcast dimensions), so an
/// input already in float64 is never copied.
class PointSet {
 public:
  /// The points of a (3,) point or an (..., 3) array (or an empty 1-D
  /// array: no points).
  static PointSet FromPoints(py::handle points);
  /// The points of x, y and z arrays broadcast together.
  static PointSet FromAxes(py::handle x, py::handle y, py::handle z);

  /// The shape of the values: the points' array without its last axis
  /// (() for one point), the broadcast shape for axes.
  const std::vector<py::ssize_t>& Shape() const { return shape_; }
  std::size_t Count() const { return count_; }
  /// The points as one array of Point3 when they are stored so (an aligned,
  /// C-contiguous (N, 3) array); otherwise null.
  const Point3* Packed() const { return packed_; }
  /// Axis a's coordinates as one aligned contiguous array when every axis is
  /// stored so (an F-contiguous (N, 3) array, or plain equal-shaped arrays);
  /// otherwise null.
  const double* Contiguous(int axis) const { return contiguous_[axis]; }
  /// Copies the coordinates of points [first, first + n) into x, y and z.
  void Gather(std::size_t first, std::size_t n, double* x, double* y, double* z) const;

 private:
  void Gather(int axis, std::size_t first, std::size_t n, double* out) const;
  void FindContiguous();

  std::vector<py::array> keep_;  // the arrays read, alive while the points are
  std::vector<py::ssize_t> shape_;
  std::size_t count_ = 0;
  std::array<const char*, 3> base_{};
  std::array<std::vector<py::ssize_t>, 3> strides_;  // bytes along each dimension
  const Point3* packed_ = nullptr;
  std::array<const double*, 3> contiguous_{};
};

/// A box given as ((xmin, ymin, zmin), (xmax, ymax, zmax)) or six numbers,
/// checked as the command checks --box (ValueError for zero, reversed or
/// infinite sides).
toolkit::Box3 AsBox(py::handle box);

/// Grid counts given as one integer (the same along x, y and z) or three;
/// ValueError for a negative count.
std::array<std::size_t, 3> AsCounts(py::handle counts, const std::string& what);

/// Pictures given as a uint8 array of straight RGBA, checked (with the GIL)
/// but not yet copied: Copy makes them, as long work.
class PictureArray {
 public:
  /// One picture, an (H, W, 4) array.
  static PictureArray Image(py::handle image, const std::string& what);
  /// Frames, an (F, H, W, 4) array, at least one.
  static PictureArray Frames(py::handle frames);

  /// The pictures, copied a row at a time without the GIL (the array stays
  /// alive here); throws Cancelled between rows once work.cancel is set.
  std::vector<toolkit::picture::RgbaImage> Copy(const toolkit::WorkControl& work) const;

 private:
  py::array array_;
  std::size_t count_ = 0;
  int width_ = 0, height_ = 0;
};

/// The picture as an (H, W, 4) uint8 array that owns its pixels (no copy).
py::array ImageArray(toolkit::picture::RgbaImage image);

}  // namespace zembra::python
