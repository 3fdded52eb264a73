/*
 * Turns Python arguments into the coordinates, boxes, counts and pictures that the C++ side works
 * on. Arguments read as arrays pass through AsArray, then a dtype check in AsFloat64 or AsUint8,
 * and only then a shape check, so errors can name the argument. PointSet keeps a base pointer and
 * byte strides for each axis; FindContiguous then looks for a layout that can be read directly,
 * and Gather serves the others. PictureArray splits the work in two: checking needs Python, while
 * Copy later reads the held array.
 */
#include "arrays.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "toolkit/core/error.h"

namespace zembra::python {

namespace {

using toolkit::UsageError;
using toolkit::picture::Rgba8;
using toolkit::picture::RgbaImage;

// FromPoints casts a float64 buffer to Point3, which is right only when rows 24 bytes apart are
// exactly one Point3 apart.
static_assert(sizeof(Point3) == 3 * sizeof(double), "Point3 is three packed doubles");
static_assert(sizeof(Rgba8) == 4, "a pixel is four bytes");

py::module_ Numpy() { return py::module_::import("numpy"); }

// A NumPy view may start at an address that is no multiple of a double's alignment, and such data
// must not be read through a double pointer.
bool IsAligned(const void* data) {
  return reinterpret_cast<std::uintptr_t>(data) % alignof(double) == 0;
}

// The array with dtype uint8 and C order (a copy only when it is not already).
py::array AsUint8(py::handle object, const std::string& what) {
  py::array array = AsArray(object, what);
  // The dtype is checked before the conversion below, because forcecast would accept other types
  // and change their values: 300 would wrap to 44. Bool is also one byte wide but has kind 'b', so
  // it is refused.
  if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1) {
    throw py::type_error(what + " has dtype " + std::string(py::str(array.dtype())) +
                         ", expected uint8");
  }
  return py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(array);
}

}  // namespace

py::array AsArray(py::handle object, const std::string& what) {
  if (object.is_none()) throw py::type_error(what + " is None, expected an array of numbers");
  try {
    return Numpy().attr("asarray")(object);
  } catch (py::error_already_set& error) {
    throw py::type_error(what +
                         " cannot be read as an array: " + std::string(py::str(error.value())));
  }
}

py::array AsFloat64(py::handle object, const std::string& what) {
  py::array array = AsArray(object, what);
  const char kind = array.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw py::type_error(what + " has dtype " + std::string(py::str(array.dtype())) +
                         ", expected floating-point or integer numbers");
  }
  // Naming the dtype also converts narrower and byte-swapped numbers, so the raw pointers taken
  // later always meet native eight-byte doubles.
  return Numpy().attr("asarray")(array, py::arg("dtype") = Numpy().attr("float64"));
}

std::string ShapeText(const py::array& array) { return py::str(array.attr("shape")); }

PointSet PointSet::FromPoints(py::handle points) {
  PointSet set;
  py::array array = AsFloat64(points, "points");
  set.keep_.push_back(array);
  // An empty list arrives with shape (0,) and would fail the test for a last axis of 3. The base
  // pointers stay null and the strides empty here.
  if (array.ndim() == 1 && array.size() == 0) {
    set.shape_ = {0};
    return set;
  }
  const py::ssize_t dims = array.ndim();
  if (dims < 1 || array.shape(dims - 1) != 3) {
    throw py::value_error("points must be a (3,) point or an (..., 3) array, got shape " +
                          ShapeText(array));
  }
  // The points' shape is the array's without its last axis: () for one point.
  set.shape_.assign(array.shape(), array.shape() + dims - 1);
  // Starting from 1 makes a single point, whose shape is (), count as one. An array of shape (5,
  // 2, 3) gives shape (5, 2) and 10 points.
  set.count_ = 1;
  for (py::ssize_t extent : set.shape_) set.count_ *= static_cast<std::size_t>(extent);
  const char* data = static_cast<const char*>(array.data());
  for (int a = 0; a < 3; ++a) {
    // The last stride separates x, y and z. In C order it is 8, so y starts 8 bytes in; in an
    // F-order (100, 3) array it is 800, so y starts after the 100 x values.
    set.base_[a] = data + a * array.strides(dims - 1);
    set.strides_[a].assign(array.strides(), array.strides() + dims - 1);
  }
  if (dims == 2 && set.count_ > 0 && IsAligned(data) && array.strides(1) == sizeof(double) &&
      array.strides(0) == sizeof(Point3)) {
    set.packed_ = reinterpret_cast<const Point3*>(data);
  }
  set.FindContiguous();
  return set;
}

PointSet PointSet::FromAxes(py::handle x, py::handle y, py::handle z) {
  PointSet set;
  const py::array axes[3] = {AsFloat64(x, "x"), AsFloat64(y, "y"), AsFloat64(z, "z")};
  py::sequence broadcast;
  try {
    // Broadcasting repeats values through zero strides: x of shape (4, 1) and y of shape (3,)
    // become (4, 3) views with strides (8, 0) and (0, 8).
    broadcast = Numpy().attr("broadcast_arrays")(axes[0], axes[1], axes[2]);
  } catch (py::error_already_set&) {
    throw py::value_error("x, y and z do not broadcast together: shapes " + ShapeText(axes[0]) +
                          ", " + ShapeText(axes[1]) + " and " + ShapeText(axes[2]));
  }
  for (int a = 0; a < 3; ++a) {
    py::array view = broadcast[static_cast<std::size_t>(a)].cast<py::array>();
    // The view holds a reference to the array it looks into, so a converted temporary outlives
    // this function and the base pointer stays valid.
    set.keep_.push_back(view);
    set.base_[a] = static_cast<const char*>(view.data());
    set.strides_[a].assign(view.strides(), view.strides() + view.ndim());
    if (a == 0) set.shape_.assign(view.shape(), view.shape() + view.ndim());
  }
  set.count_ = 1;
  for (py::ssize_t extent : set.shape_) set.count_ *= static_cast<std::size_t>(extent);
  set.FindContiguous();
  return set;
}

// Contiguous when each axis steps by one double along its last dimension and
// every other stride is the product of the extents after it (C order), or,
// for a single dimension, simply by one double.
void PointSet::FindContiguous() {
  if (count_ == 0) return;
  for (int a = 0; a < 3; ++a) {
    py::ssize_t expected = sizeof(double);
    for (std::size_t d = shape_.size(); d-- > 0;) {
      // An extent of 1 never moves its index off 0, so its stride does not matter. A broadcast
      // stride of 0 over a longer extent fails here and leaves the pointers null for the three
      // axes together.
      if (shape_[d] != 1 && strides_[a][d] != expected) return;
      expected *= shape_[d];
    }
    if (!IsAligned(base_[a])) return;
  }
  for (int a = 0; a < 3; ++a) contiguous_[a] = reinterpret_cast<const double*>(base_[a]);
}

void PointSet::Gather(std::size_t first, std::size_t n, double* x, double* y, double* z) const {
  Gather(0, first, n, x);
  Gather(1, first, n, y);
  Gather(2, first, n, z);
}

// Walks the points in C order like an odometer: the last index turns
// fastest, and each carry steps back over the dimension it leaves.
void PointSet::Gather(int axis, std::size_t first, std::size_t n, double* out) const {
  const std::size_t dims = shape_.size();
  const std::vector<py::ssize_t>& strides = strides_[axis];
  std::vector<py::ssize_t> index(dims, 0);
  py::ssize_t offset = 0;
  std::size_t rest = first;
  // Splits the flat number into indices, last dimension first. With shape (4, 5) and strides (40,
  // 8), point 7 gives 7 % 5 = 2, then 1 % 4 = 1, so index (1, 2) and offset 56. An extent of zero
  // would divide by zero, so an empty set must not be gathered, even for n = 0.
  for (std::size_t d = dims; d-- > 0;) {
    index[d] = static_cast<py::ssize_t>(rest % static_cast<std::size_t>(shape_[d]));
    rest /= static_cast<std::size_t>(shape_[d]);
    offset += index[d] * strides[d];
  }
  const char* base = base_[axis];
  for (std::size_t p = 0; p < n; ++p) {
    std::memcpy(out + p, base + offset, sizeof(double));  // views may be unaligned
    for (std::size_t d = dims; d-- > 0;) {
      offset += strides[d];
      if (++index[d] < shape_[d]) break;
      // Takes back the whole dimension before carrying. With shape (2, 3) and strides (24, 8),
      // stepping on from (0, 2) moves the offset 16 to 24, back to 0, then to 24 for (1, 0).
      offset -= strides[d] * shape_[d];
      index[d] = 0;
    }
  }
}

toolkit::Box3 AsBox(py::handle box) {
  py::array array = AsFloat64(box, "box");
  // Six numbers alone are not enough: a (3, 2) array also has six, but its rows are not the two
  // corners.
  if (array.size() != 6 || !(array.ndim() == 1 || (array.ndim() == 2 && array.shape(0) == 2))) {
    throw py::value_error(
        "box must be ((xmin, ymin, zmin), (xmax, ymax, zmax)) or six numbers, got shape " +
        ShapeText(array));
  }
  // Makes the values adjacent in C order whatever the input's strides, so the minimum corner is
  // values 0 to 2 and the maximum 3 to 5.
  py::array flat = Numpy().attr("ascontiguousarray")(array).attr("reshape")(6);
  const double* values = static_cast<const double*>(flat.data());
  toolkit::Box3 result;
  for (int a = 0; a < 3; ++a) {
    result.min[a] = values[a];
    result.max[a] = values[a + 3];
  }
  toolkit::CheckBox(result);
  return result;
}

std::array<std::size_t, 3> AsCounts(py::handle counts, const std::string& what) {
  if (counts.is_none()) throw py::type_error(what + " is None, expected an integer or three");
  std::vector<py::object> items;
  // A text is a sequence too; kept out here, it reaches the integer check below and is refused as
  // a type rather than by its length.
  if (py::isinstance<py::sequence>(counts) && !py::isinstance<py::str>(counts)) {
    for (py::handle item : counts) items.push_back(py::reinterpret_borrow<py::object>(item));
    if (items.size() != 3) {
      throw py::value_error(what + " must be one integer or three (nx, ny, nz), got " +
                            std::to_string(items.size()));
    }
  } else {
    items.assign(3, py::reinterpret_borrow<py::object>(counts));
  }
  std::array<std::size_t, 3> result{};
  for (int a = 0; a < 3; ++a) {
    const py::handle item = items[static_cast<std::size_t>(a)];
    // Python's bool is a kind of int and would pass the index check, so it is refused by name.
    // NumPy integers pass; floats do not, even 3.0.
    if (py::isinstance<py::bool_>(item) || !PyIndex_Check(item.ptr())) {
      throw py::type_error(what + " must hold integers, got " +
                           std::string(py::str(py::type::handle_of(item).attr("__name__"))));
    }
    const py::int_ number(py::reinterpret_borrow<py::object>(item));
    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // On overflow the call returns -1, so this test must come before the one for negative counts;
    // otherwise 2**63 would be reported as negative.
    if (overflow > 0)
      throw py::value_error(what + " is too large: " + std::string(py::repr(number)));
    if (overflow < 0 || count < 0) {
      throw py::value_error(what + " must not be negative, got " + std::string(py::repr(number)));
    }
    result[static_cast<std::size_t>(a)] = static_cast<std::size_t>(count);
  }
  return result;
}

PictureArray PictureArray::Image(py::handle image, const std::string& what) {
  py::array array = AsUint8(image, what);
  if (array.ndim() != 3 || array.shape(2) != 4 || array.shape(0) < 1 || array.shape(1) < 1) {
    throw py::value_error(what +
                          " must be an (H, W, 4) RGBA array with H and W at least 1, got shape " +
                          ShapeText(array));
  }
  // Width and height are stored as int, so the extents are bounded before the casts below. The
  // number of dimensions was checked earlier because asking for a missing one raises an error.
  if (array.shape(0) > INT32_MAX || array.shape(1) > INT32_MAX) {
    throw py::value_error(what + " is too large: shape " + ShapeText(array));
  }
  PictureArray pictures;
  pictures.array_ = array;
  pictures.count_ = 1;
  pictures.width_ = static_cast<int>(array.shape(1));
  pictures.height_ = static_cast<int>(array.shape(0));
  return pictures;
}

PictureArray PictureArray::Frames(py::handle frames) {
  py::array array = AsUint8(frames, "frames");
  if (array.ndim() != 4 || array.shape(0) < 1 || array.shape(1) < 1 || array.shape(2) < 1 ||
      array.shape(3) != 4) {
    throw py::value_error(
        "frames must be an (F, H, W, 4) RGBA array with F, H and W at least 1, got shape " +
        ShapeText(array));
  }
  if (array.shape(1) > INT32_MAX || array.shape(2) > INT32_MAX) {
    throw py::value_error("frames are too large: shape " + ShapeText(array));
  }
  PictureArray pictures;
  pictures.array_ = array;
  pictures.count_ = static_cast<std::size_t>(array.shape(0));
  pictures.width_ = static_cast<int>(array.shape(2));
  pictures.height_ = static_cast<int>(array.shape(1));
  return pictures;
}

std::vector<RgbaImage> PictureArray::Copy(const toolkit::WorkControl& work) const {
  static_assert(sizeof(Rgba8) == 4, "a pixel is four packed bytes");
  const auto* pixel = static_cast<const Rgba8*>(array_.data());
  const auto width = static_cast<std::size_t>(width_);
  std::vector<RgbaImage> pictures(count_);
  for (RgbaImage& picture : pictures) {
    // Row by row into reserved room: no time goes on filling the picture first.
    picture.width = width_;
    picture.height = height_;
    picture.pixels.reserve(width * static_cast<std::size_t>(height_));
    // The pointer runs on from one picture to the next, which relies on the C order AsUint8 gives.
    // With frames 4 wide and 3 high, the second starts at pixel 12.
    for (int y = 0; y < height_; ++y, pixel += width) {
      toolkit::ThrowIfCancelled(work);
      picture.pixels.insert(picture.pixels.end(), pixel, pixel + width);
    }
  }
  return pictures;
}

py::array ImageArray(RgbaImage image) {
  auto* owned = new RgbaImage(std::move(image));
  // The capsule deletes the picture when the last array using it goes. Passing it as the base is
  // also what makes pybind11 wrap the pixels instead of copying them.
  py::capsule owner(owned, [](void* pointer) { delete static_cast<RgbaImage*>(pointer); });
  return py::array_t<std::uint8_t>(
      {py::ssize_t(owned->height), py::ssize_t(owned->width), py::ssize_t(4)},
      reinterpret_cast<const std::uint8_t*>(owned->pixels.data()), owner);
}

}  // namespace zembra::python
