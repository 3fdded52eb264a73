// A mesh file judged on a model's exact field, whichever command made it:
// triangles, the share of thin triangles (smallest angle under 10°), the
// smallest angle, and the distance search's distances (in cells of the
// given resolution along the box's longest side) at the vertices and at
// the edges' midpoints, as p50 / p99 / max. For meshes of two builds side
// by side; OBJ files, whose coordinates are written to the last bit.
//
//   zembra_mesh_file_accuracy MESH.obj MODEL RESOLUTION X0 Y0 Z0 X1 Y1 Z1
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct ObjMesh {
  std::vector<Vec3> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

ObjMesh ReadObj(const char* path) {
  ObjMesh mesh;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      Vec3 p;
      words >> p.x >> p.y >> p.z;
      mesh.vertices.push_back(p);
    } else if (kind == "f") {
      std::array<std::uint32_t, 3> t;
      for (std::uint32_t& v : t) {
        std::string corner;
        words >> corner;
        v = static_cast<std::uint32_t>(std::stoul(corner.substr(0, corner.find('/'))) - 1);
      }
      mesh.triangles.push_back(t);
    }
  }
  return mesh;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// The triangle's smallest angle, in degrees.
double SmallestAngle(const ObjMesh& mesh, const std::array<std::uint32_t, 3>& t) {
  double smallest = 180.0;
  for (int c = 0; c < 3; ++c) {
    const Vec3 u = mesh.vertices[t[(c + 1) % 3]] - mesh.vertices[t[c]];
    const Vec3 v = mesh.vertices[t[(c + 2) % 3]] - mesh.vertices[t[c]];
    smallest = std::min(smallest, std::atan2(Length(Cross(u, v)), Dot(u, v)) * 180.0 / kPi);
  }
  return smallest;
}

int Run(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr, "usage: %s MESH.obj MODEL RESOLUTION X0 Y0 Z0 X1 Y1 Z1\n", argv[0]);
    return 2;
  }
  const ObjMesh mesh = ReadObj(argv[1]);
  const ShapeInfo& shape = LookUpShape(argv[2]);
  const auto source = MakeBuiltinFieldSource(shape, {});
  const Box3 box = {{std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6])},
                    {std::atof(argv[7]), std::atof(argv[8]), std::atof(argv[9])}};
  const mesh::Grid grid = mesh::MakeGrid(box, std::atoi(argv[3]));
  const mesh::ClippedField field(*source, grid);
  std::vector<Vec3> midpoints;
  std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::size_t thin = 0;
  double smallest = 180.0;
  for (const auto& t : mesh.triangles) {
    const double angle = SmallestAngle(mesh, t);
    smallest = std::min(smallest, angle);
    thin += angle < 10.0;
    for (int e = 0; e < 3; ++e) {
      const auto edge = std::minmax(t[e], t[(e + 1) % 3]);
      if (edges.insert(edge).second) {
        midpoints.push_back(0.5 * (mesh.vertices[edge.first] + mesh.vertices[edge.second]));
      }
    }
  }
  const double reach = 4.0 * grid.cell_size;
  const std::vector<double> at_vertices =
      mesh::DistancesToZeroSet(field, mesh.vertices, reach, grid.cell_size, 0);
  const std::vector<double> at_midpoints =
      mesh::DistancesToZeroSet(field, midpoints, reach, grid.cell_size, 0);
  std::printf(
      "triangles %zu  thin (<10 deg) %.2f %%  smallest angle %.3g deg  vertices p50/p99/max "
      "%.3g / %.3g / %.3g  midpoints %.3g / %.3g / %.3g cells\n",
      mesh.triangles.size(),
      100.0 * static_cast<double>(thin) / static_cast<double>(mesh.triangles.size()), smallest,
      Quantile(at_vertices, 0.5), Quantile(at_vertices, 0.99), Quantile(at_vertices, 1.0),
      Quantile(at_midpoints, 0.5), Quantile(at_midpoints, 0.99), Quantile(at_midpoints, 1.0));
  return 0;
}

}  // namespace
}  // namespace zembra::toolkit

int main(int argc, char** argv) { return zembra::toolkit::Run(argc, argv); }
