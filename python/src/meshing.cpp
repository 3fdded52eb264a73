// Meshes from Python: the toolkit's mesher on a shape, its vertices and
// triangles handed to numpy without a copy, and the mesh files written by
// the same writers as the command (so the same mesh gives the same bytes).
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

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
#include "toolkit/mesh/mesher.h"

namespace zembra::python {

namespace {

using toolkit::mesh::TriangleMesh;

static_assert(sizeof(toolkit::Vec3) == 3 * sizeof(double), "a vertex is three packed doubles");
static_assert(sizeof(std::array<std::uint32_t, 3>) == 3 * sizeof(std::uint32_t),
              "a triangle is three packed indices");

py::dict StatsDict(const toolkit::mesh::MeshStats& stats) {
  py::dict dict;
  dict["cells_visited"] = stats.cells_visited;
  dict["values"] = stats.evaluations.values;
  dict["enclosures"] = stats.evaluations.enclosures;
  dict["gradients"] = stats.evaluations.gradients;
  dict["dense_grid_points"] = stats.dense_grid_points;
  dict["vertices"] = stats.vertices;
  dict["triangles"] = stats.triangles;
  dict["seconds"] = stats.seconds;
  dict["cells"] = py::make_tuple(stats.cells[0], stats.cells[1], stats.cells[2]);
  dict["cell_size"] = stats.cell_size;
  dict["tolerance"] = stats.tolerance;
  dict["max_error"] = stats.max_error;
  py::list by_size;
  for (std::uint64_t count : stats.leaves_by_size) by_size.append(count);
  dict["leaves_by_size"] = py::tuple(by_size);
  dict["components"] = stats.components;
  dict["euler_characteristic"] = stats.euler_characteristic;
  return dict;
}

// The mesh's vertices (V, 3) float64 and triangles (F, 3) uint32, both
// reading the mesh's own vectors, which the arrays keep alive.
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
  return py::make_tuple(vertex_array, triangle_array);
}

py::tuple Mesh(const std::string& name, const std::vector<double>& parameters, py::handle box,
               int resolution, int threads, int prune_block, std::optional<double> tolerance,
               bool uniform, py::handle progress) {
  const BoundShape shape = Bind(name, parameters);
  const toolkit::Box3 region = shape.BoxOr(box);
  toolkit::mesh::MeshOptions options;
  options.resolution = resolution;
  options.threads = Threads(threads);
  if (prune_block != 0 && prune_block != 1 && prune_block != 2 && prune_block != 4 &&
      prune_block != 8 && prune_block != 16) {
    throw toolkit::UsageError("prune_block must be 1, 2, 4, 8 or 16 (or 0 for the default), got " +
                              std::to_string(prune_block));
  }
  options.prune_block = prune_block;
  if (tolerance) {
    toolkit::mesh::CheckTolerance(*tolerance);
    options.tolerance = *tolerance;
  }
  options.uniform = uniform;
  toolkit::mesh::CheckMeshOptions(region, options);
  const auto field = shape.Field();
  TriangleMesh mesh;
  toolkit::mesh::MeshStats stats;
  RunLongWork(progress, [&](const toolkit::WorkControl& control) {
    mesh = toolkit::mesh::MeshZeroSet(*field, region, options, &stats, control);
  });
  py::tuple arrays = MeshArrays(std::move(mesh));
  return py::make_tuple(arrays[0], arrays[1], StatsDict(stats));
}

// A mesh from numpy arrays: vertices (V, 3) of numbers, triangles (F, 3) of
// integer indices into them.
TriangleMesh ReadMesh(py::handle vertices, py::handle triangles) {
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
  const py::ssize_t vertex_count = points.shape(0);
  if (vertex_count > py::ssize_t(UINT32_MAX)) {
    throw py::value_error("a mesh holds at most 2^32 - 1 vertices");
  }
  auto indices =
      py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(faces);
  TriangleMesh mesh;
  mesh.vertices.resize(static_cast<std::size_t>(vertex_count));
  if (vertex_count > 0) {
    std::memcpy(mesh.vertices.data(), points.data(), mesh.vertices.size() * sizeof(toolkit::Vec3));
  }
  const std::int64_t* index = indices.data();
  mesh.triangles.resize(static_cast<std::size_t>(faces.shape(0)));
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    for (int c = 0; c < 3; ++c) {
      const std::int64_t vertex = index[3 * t + std::size_t(c)];
      if (vertex < 0 || vertex >= vertex_count) {
        throw py::value_error("triangle " + std::to_string(t) + " refers to vertex " +
                              std::to_string(vertex) + ", outside [0, " +
                              std::to_string(vertex_count) + ")");
      }
      mesh.triangles[t][std::size_t(c)] = static_cast<std::uint32_t>(vertex);
    }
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
             py::arg("progress") = py::none(),
             "Meshes the shape: (vertices (V, 3) float64, triangles (F, 3) uint32, stats dict).");
  module.def(
      "encode_mesh",
      [](py::handle vertices, py::handle triangles, const std::string& format) {
        const TriangleMesh mesh = ReadMesh(vertices, triangles);
        const toolkit::MeshFormat chosen = FormatNamed(format);
        std::vector<std::uint8_t> bytes;
        {
          py::gil_scoped_release release;
          bytes = toolkit::EncodeMesh(mesh, chosen);
        }
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      },
      py::arg("vertices"), py::arg("triangles"), py::arg("format"),
      "The mesh file's bytes: 'stl' (binary), 'ply' (binary) or 'obj'.");
  module.def(
      "save_mesh",
      [](py::handle vertices, py::handle triangles, const std::string& path) {
        const TriangleMesh mesh = ReadMesh(vertices, triangles);
        py::gil_scoped_release release;
        toolkit::SaveMesh(mesh, path);
      },
      py::arg("vertices"), py::arg("triangles"), py::arg("path"),
      "Writes the mesh to `path` in the format its extension names, whole or not at all.");
}

}  // namespace zembra::python
