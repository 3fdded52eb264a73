// Meshes from Python: the toolkit's mesher on a shape, its vertices and
// triangles handed to numpy without a copy, and the mesh files written by
// the same writers as the command (so the same mesh gives the same bytes).
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "arrays.h"
#include "bindings.h"
#include "bound_shape.h"
#include "long_work.h"
#include "toolkit/core/error.h"
#include "toolkit/io/mesh_writers.h"
#include "toolkit/job/mesh_job.h"

namespace zembra::python {

namespace {

using toolkit::mesh::TriangleMesh;

static_assert(sizeof(toolkit::Vec3) == 3 * sizeof(double), "a vertex is three packed doubles");
static_assert(sizeof(std::array<std::uint32_t, 3>) == 3 * sizeof(std::uint32_t),
              "a triangle is three packed indices");

// A field's value in Python: integers and doubles as they are, arrays as tuples.
template <class Value>
py::object PythonValue(const Value& value) {
  return py::cast(value);
}
template <class Item, std::size_t N>
py::object PythonValue(const std::array<Item, N>& items) {
  py::list list;
  for (const Item& item : items) list.append(item);
  return py::tuple(list);
}

// The record as a dict, its fields as the one description names them.
py::dict StatsDict(const toolkit::mesh::MeshStats& stats) {
  py::dict dict;
  toolkit::mesh::ForEachField(stats, [&](const char* name, const char*, const auto& value) {
    dict[name] = PythonValue(value);
  });
  return dict;
}

// The description itself: (name, meaning) of every field, in order, from
// which the package makes its MeshStats class.
py::list StatsFields() {
  py::list fields;
  toolkit::mesh::ForEachField(toolkit::mesh::MeshStats{},
                              [&](const char* name, const char* meaning, const auto&) {
                                fields.append(py::make_tuple(name, meaning));
                              });
  return fields;
}

// The mesh's vertices (V, 3) float64, triangles (F, 3) uint32 and normals
// (V, 3) float64 (None when it has none), each reading the mesh's own
// vectors, which the arrays keep alive.
py::tuple MeshArrays(TriangleMesh mesh) {
  auto* owned = new TriangleMesh(std::move(mesh));
  py::capsule owner(owned, [](void* pointer) { delete static_cast<TriangleMesh*>(pointer); });
  const auto vertices = py::ssize_t(owned->vertices.size());
  const auto triangles = py::ssize_t(owned->triangles.size());
  // An empty vector may have no storage; numpy then gets its own.
  const double* vertex_data =
      vertices > 0 ? reinterpret_cast<const double*>(owned->vertices.data()) : nullptr;
  const std::uint32_t* triangle_data =
      triangles > 0 ? reinterpret_cast<const std::uint32_t*>(owned->triangles.data()) : nullptr;
  py::array vertex_array = py::array_t<double>({vertices, py::ssize_t(3)}, vertex_data, owner);
  py::array triangle_array =
      py::array_t<std::uint32_t>({triangles, py::ssize_t(3)}, triangle_data, owner);
  py::object normal_array = py::none();
  if (!owned->normals.empty()) {
    normal_array = py::array_t<double>(
        {vertices, py::ssize_t(3)}, reinterpret_cast<const double*>(owned->normals.data()), owner);
  }
  return py::make_tuple(vertex_array, triangle_array, normal_array);
}

toolkit::UpAxis UpNamed(const std::string& up) {
  if (up == "y") return toolkit::UpAxis::kY;
  if (up == "z") return toolkit::UpAxis::kZ;
  throw toolkit::UsageError("up is " + toolkit::Quoted(up) + ": \"y\" or \"z\"");
}

py::tuple Mesh(const std::string& name, const std::vector<double>& parameters, py::handle box,
               int resolution, int threads, int prune_block, std::optional<double> tolerance,
               bool uniform, int depth, bool quick, bool normals, const std::string& up, std::optional<double> scale,
               std::optional<double> height, py::handle progress) {
  toolkit::MeshRequest request;
  request.shape = Request(name, parameters, box);
  request.resolution = resolution;
  request.threads = Threads(threads);
  if (prune_block != 0) request.prune_block = prune_block;
  request.tolerance = tolerance;
  request.uniform = uniform;
  request.depth = depth;
  request.quick = quick;
  request.normals = normals;
  request.up = UpNamed(up);
  request.scale = scale;
  request.height = height;
  toolkit::MeshResult result;
  RunLongWork(progress, [&](const toolkit::WorkControl& control) {
    result = toolkit::MeshShape(request, control);
  });
  WarnIfBeyond(result.beyond);
  py::tuple arrays = MeshArrays(std::move(result.mesh));
  return py::make_tuple(arrays[0], arrays[1], arrays[2], StatsDict(result.stats));
}

// A mesh given as numpy arrays, vertices (V, 3) of numbers and triangles
// (F, 3) of integer indices into them, checked for dtype and shape with the
// GIL held: vertices as float64 and triangles as int32, uint32 or int64,
// both in C order. Copying them, and checking every index, is long work
// (CopyMesh).
struct MeshInput {
  py::array points;
  py::array faces;
  py::object normals;                          // None, or (V, 3) float64 in C order
  const toolkit::Vec3* normal_data = nullptr;  // its data, read without the GIL
};

MeshInput ReadMesh(py::handle vertices, py::handle triangles, py::handle normals) {
  py::array points = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
      AsFloat64(vertices, "vertices"));
  if (points.ndim() != 2 || points.shape(1) != 3) {
    throw py::value_error("vertices must be a (V, 3) array, got shape " + ShapeText(points));
  }
  py::array faces = AsArray(triangles, "triangles");
  const char kind = faces.dtype().kind();
  if (kind != 'i' && kind != 'u') {
    throw py::type_error("triangles has dtype " + std::string(py::str(faces.dtype())) +
                         ", expected integers");
  }
  if (faces.ndim() != 2 || faces.shape(1) != 3) {
    throw py::value_error("triangles must be an (F, 3) array, got shape " + ShapeText(faces));
  }
  if (points.shape(0) > py::ssize_t(UINT32_MAX)) {
    throw py::value_error("a mesh holds at most 2^32 - 1 vertices");
  }
  // Meshes' own index types are read where they lie; any other converts.
  const bool native = py::isinstance<py::array_t<std::int32_t>>(faces) ||
                      py::isinstance<py::array_t<std::uint32_t>>(faces) ||
                      py::isinstance<py::array_t<std::int64_t>>(faces);
  if (!native || !(faces.flags() & py::array::c_style)) {
    faces = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(faces);
  }
  py::object normal_array = py::none();
  const toolkit::Vec3* normal_data = nullptr;
  if (!normals.is_none()) {
    py::array read = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(
        AsFloat64(normals, "normals"));
    if (read.ndim() != 2 || read.shape(1) != 3 || read.shape(0) != points.shape(0)) {
      throw py::value_error("normals must be a (V, 3) array, one per vertex, got shape " +
                            ShapeText(read));
    }
    normal_array = read;
    normal_data = static_cast<const toolkit::Vec3*>(read.data());
  }
  return {points, faces, normal_array, normal_data};
}

// Items copied or checked between two looks at the cancellation flag.
constexpr std::size_t kItemsPerPiece = std::size_t(1) << 15;

template <class Index>
void CopyTriangles(const Index* index, std::size_t count, std::int64_t vertex_count,
                   TriangleMesh& mesh, const toolkit::WorkControl& control) {
  mesh.triangles.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    if (t % kItemsPerPiece == 0) toolkit::ThrowIfCancelled(control);
    std::array<std::uint32_t, 3> triangle;
    for (std::size_t c = 0; c < 3; ++c) {
      const std::int64_t vertex = std::int64_t(index[3 * t + c]);
      if (vertex < 0 || vertex >= vertex_count) {
        throw py::value_error("triangle " + std::to_string(t) + " refers to vertex " +
                              std::to_string(vertex) + ", outside [0, " +
                              std::to_string(vertex_count) + ")");
      }
      triangle[c] = static_cast<std::uint32_t>(vertex);
    }
    mesh.triangles.push_back(triangle);
  }
}

// The mesh the arrays hold, its indices checked; run without the GIL (the
// arrays stay alive in `arrays`), as long work.
TriangleMesh CopyMesh(const MeshInput& arrays, const toolkit::WorkControl& control) {
  TriangleMesh mesh;
  const auto vertex_count = std::size_t(arrays.points.shape(0));
  const auto* points = static_cast<const toolkit::Vec3*>(arrays.points.data());
  mesh.vertices.reserve(vertex_count);
  for (std::size_t first = 0; first < vertex_count; first += kItemsPerPiece) {
    toolkit::ThrowIfCancelled(control);
    mesh.vertices.insert(mesh.vertices.end(), points + first,
                         points + std::min(vertex_count, first + kItemsPerPiece));
  }
  if (arrays.normal_data != nullptr) {
    mesh.normals.assign(arrays.normal_data, arrays.normal_data + vertex_count);
  }
  const auto count = std::size_t(arrays.faces.shape(0));
  const void* faces = arrays.faces.data();
  const auto vertices = std::int64_t(vertex_count);
  const py::dtype type = arrays.faces.dtype();
  if (type.is(py::dtype::of<std::int32_t>())) {
    CopyTriangles(static_cast<const std::int32_t*>(faces), count, vertices, mesh, control);
  } else if (type.is(py::dtype::of<std::uint32_t>())) {
    CopyTriangles(static_cast<const std::uint32_t*>(faces), count, vertices, mesh, control);
  } else {
    CopyTriangles(static_cast<const std::int64_t*>(faces), count, vertices, mesh, control);
  }
  return mesh;
}

toolkit::MeshFormat FormatNamed(const std::string& format) {
  if (format == "stl") return toolkit::MeshFormat::kStl;
  if (format == "ply") return toolkit::MeshFormat::kPly;
  if (format == "obj") return toolkit::MeshFormat::kObj;
  throw toolkit::UsageError("unknown mesh format " + toolkit::Quoted(format) +
                            " (stl, ply or obj)");
}

}  // namespace

void AddMeshing(py::module_& module) {
  module.def("mesh", &Mesh, py::arg("name"), py::arg("parameters"), py::arg("box") = py::none(),
             py::arg("resolution") = 256, py::arg("threads") = 0, py::arg("prune_block") = 0,
             py::arg("tolerance") = py::none(), py::arg("uniform") = false,
             py::arg("depth") = 0, py::arg("quick") = false, py::arg("normals") = true, py::arg("up") = "y", py::arg("scale") = py::none(),
             py::arg("height") = py::none(), py::arg("progress") = py::none(),
             "Meshes the shape: (vertices (V, 3) float64, triangles (F, 3) uint32, normals "
             "(V, 3) float64 or None, stats dict).");
  module.def("mesh_stats_fields", &StatsFields,
             "The fields of a mesh's stats, in order: (name, meaning) pairs.");
  module.def(
      "encode_mesh",
      [](py::handle vertices, py::handle triangles, const std::string& format, py::handle normals) {
        const MeshInput arrays = ReadMesh(vertices, triangles, normals);
        const toolkit::MeshFormat chosen = FormatNamed(format);
        std::vector<std::uint8_t> bytes;
        RunLongWork(py::none(), [&](const toolkit::WorkControl& control) {
          bytes = toolkit::EncodeMesh(CopyMesh(arrays, control), chosen, control);
        });
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      },
      py::arg("vertices"), py::arg("triangles"), py::arg("format"), py::arg("normals") = py::none(),
      "The mesh file's bytes: 'stl' (binary), 'ply' (binary) or 'obj'.");
  module.def(
      "save_mesh",
      [](py::handle vertices, py::handle triangles, const std::string& path, py::handle normals,
         py::handle progress) {
        const MeshInput arrays = ReadMesh(vertices, triangles, normals);
        const toolkit::MeshFormat format = toolkit::MeshFormatForPath(path);
        SaveAsLongWork(path, progress,
                       [&](toolkit::AtomicOutputFile& file, const toolkit::WorkControl& control) {
                         toolkit::WriteMesh(CopyMesh(arrays, control), format, file, control);
                       });
      },
      py::arg("vertices"), py::arg("triangles"), py::arg("path"), py::arg("normals") = py::none(),
      py::arg("progress") = py::none(),
      "Writes the mesh to `path` in the format its extension names, whole or not at all.");
}

}  // namespace zembra::python
