// The usual way beside the certified distance: zembra's own adaptive mesh at
// several resolutions, measured by CGAL's AABB tree (exact distance to the
// triangles) and by OpenVDB's mesh-to-level-set (a narrow band of half-width
// 3 at the mesh's cell size, sampled trilinearly), against the certified
// distance of the same points (only those whose bounds met the tolerance).
// Points lie within two cells of the finest mesh from the surface. Prints
// one table: each method's error (in cells of the finest resolution, and
// absolute) and its time.
//
//   build/release/bench/zembra_distance_compare [shape] [points]
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/MeshToVolume.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "distance_points.h"
#include "toolkit/core/parallel.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

using Clock = std::chrono::steady_clock;
// Reads the steady clock, so a change to the system time during a run cannot distort an interval.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using Kernel = CGAL::Simple_cartesian<double>;
using Triangles = std::vector<Kernel::Triangle_3>;
using Primitive = CGAL::AABB_triangle_primitive<Kernel, Triangles::const_iterator>;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;

// The zero defaults are what Summarise returns for an empty list.
struct Errors {
  double max = 0.0, p99 = 0.0, mean = 0.0;
};

// Takes its list by value because it sorts it; the caller's order survives. The p99 index is
// truncated, not interpolated: with 1000 errors, 0.99 * 999 = 989.01 picks index 989, the 990th
// smallest.
Errors Summarise(std::vector<double> errors) {
  Errors e;
  // Without this return, back() on an empty vector would be undefined and the mean would divide by
  // zero.
  if (errors.empty()) return e;
  std::sort(errors.begin(), errors.end());
  e.max = errors.back();
  e.p99 = errors[static_cast<std::size_t>(0.99 * static_cast<double>(errors.size() - 1))];
  for (const double x : errors) e.mean += x;
  e.mean /= static_cast<double>(errors.size());
  return e;
}

// Only the maximum is divided by `unit`; the first three figures stay in model units. The column
// widths must match the header that Run prints.
void Row(const char* method, int resolution, const Errors& e, double unit, double seconds) {
  std::printf("| %-26s | %4d | %9.2e | %9.2e | %9.2e | %8.4f | %8.3f |\n", method, resolution,
              e.max, e.p99, e.mean, e.max / unit, seconds);
}

// Computes the certified distances once, then at each resolution builds one mesh and measures it
// both ways at the same settled points, so the rows differ only by method and resolution.
int Run(const std::string& shape_name, int count) {
  const ShapeInfo& shape = LookUpShape(shape_name);
  const auto field = MakeBuiltinFieldSource(shape, {});
  const Box3 box = DefaultBox(shape, {});
  const double side = LongestSide(box);
  // One cell of the 512 grid, the unit for every row whatever its own resolution: an error of one
  // whole cell at 128 shows as 4 in max/cell.
  const double finest = side / 512;
  distance::DistanceRequest request;
  request.field = field.get();
  request.region = box;
  request.points = SeededPoints(*field, box, count, 2.0 * finest, 20260214);
  request.threads = ResolveThreads(0);
  auto start = Clock::now();
  const distance::Distances certified = distance::ComputeDistances(request);
  const double certified_seconds = Since(start);
  // The comparison counts the settled points alone; their bounds' widest
  // width is the certified row's error (the others' are only bounds).
  std::vector<std::size_t> settled;
  std::vector<double> widths;
  for (std::size_t n = 0; n < certified.points.size(); ++n) {
    const distance::CertifiedDistance& d = certified.points[n];
    if (d.status != distance::DistanceStatus::kConverged) continue;
    // Keeps the index, not the point, since the same n looks up both request.points and the
    // certified bounds.
    settled.push_back(n);
    widths.push_back(d.upper - d.lower);
  }
  // The midpoint of the bounds, so for a settled point the reference itself is off by at most half
  // of upper - lower.
  const auto truth = [&](std::size_t n) {
    return 0.5 * (certified.points[n].lower + certified.points[n].upper);
  };
  std::printf(
      "%s: %zu points within 2/512 of the box from the surface, %zu settled to %.1e "
      "(%.1f s on %d threads for all %zu; the others' bounds at most %.2e wide)\n\n",
      shape_name.c_str(), request.points.size(), settled.size(), certified.tolerance,
      certified_seconds, request.threads, request.points.size(), certified.widest);
  std::printf("| %-26s | %4s | %9s | %9s | %9s | %8s | %8s |\n", "method", "res", "max err",
              "p99 err", "mean err", "max/cell", "seconds");
  std::printf("|%s|------|-----------|-----------|-----------|----------|----------|\n",
              std::string(28, '-').c_str());
  Row("certified (bounds' width)", 512, Summarise(widths), finest, certified_seconds);

  // OpenVDB needs its global registration done before grids are used.
  openvdb::initialize();
  for (const int resolution : {128, 256, 512}) {
    mesh::MeshOptions options;
    options.resolution = resolution;
    options.threads = ResolveThreads(0);
    start = Clock::now();
    const mesh::TriangleMesh mesh = mesh::MeshZeroSet(*field, box, options);
    const double mesh_seconds = Since(start);

    // The clock restarts after meshing; mesh_seconds is added back in both rows, so each method
    // bears the full cost of the shared mesh.
    start = Clock::now();
    Triangles triangles;
    triangles.reserve(mesh.triangles.size());
    const auto point = [&](std::uint32_t v) {
      return Kernel::Point_3(mesh.vertices[v].x, mesh.vertices[v].y, mesh.vertices[v].z);
    };
    for (const auto& t : mesh.triangles)
      triangles.emplace_back(point(t[0]), point(t[1]), point(t[2]));
    // The tree's primitives hold iterators into `triangles`, so that vector must outlive the tree
    // and not be changed while it is queried.
    Tree tree(triangles.begin(), triangles.end());
    tree.accelerate_distance_queries();
    std::vector<double> errors;
    for (const std::size_t n : settled) {
      const Vec3& p = request.points[n];
      const double d = std::sqrt(tree.squared_distance(Kernel::Point_3(p.x, p.y, p.z)));
      errors.push_back(std::fabs(d - truth(n)));
    }
    Row("mesh + CGAL AABB tree", resolution, Summarise(errors), finest,
        mesh_seconds + Since(start));

    start = Clock::now();
    // The voxel matches this mesh's cell, so the band's width in model units shrinks as the
    // resolution grows. The points' reach of 2 finest cells is half a voxel at 128 and 2 voxels at
    // 512, under the half-width of 3.
    const double voxel = side / resolution;
    auto transform = openvdb::math::Transform::createLinearTransform(voxel);
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> faces;
    for (const Vec3& v : mesh.vertices) {
      points.emplace_back(static_cast<float>(v.x), static_cast<float>(v.y),
                          static_cast<float>(v.z));
    }
    // Mesh indices carry over unchanged because `points` was filled in vertex order.
    for (const auto& t : mesh.triangles) faces.emplace_back(t[0], t[1], t[2]);
    const openvdb::FloatGrid::Ptr grid =
        openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, points, faces, 3.0f);
    // Stops before the sampling loop: this row's time covers conversion and level-set
    // construction, while the tree's row also includes its queries.
    const double vdb_seconds = Since(start);
    const openvdb::tools::GridSampler<openvdb::FloatGrid, openvdb::tools::BoxSampler> sampler(
        *grid);
    errors.clear();
    for (const std::size_t n : settled) {
      const Vec3& p = request.points[n];
      const double value = sampler.wsSample(openvdb::Vec3d(p.x, p.y, p.z));
      // The level set is signed, negative inside, so the inner fabs drops the sign before
      // comparing with the unsigned reference.
      errors.push_back(std::fabs(std::fabs(value) - truth(n)));
    }
    Row("mesh + OpenVDB level set", resolution, Summarise(errors), finest,
        mesh_seconds + vdb_seconds);
  }
  std::printf(
      "\n(errors in model units; max/cell in cells of the 512 grid; times include the mesh)\n");
  return 0;
}

}  // namespace
}  // namespace zembra::toolkit

int main(int argc, char** argv) {
  const std::string shape = argc > 1 ? argv[1] : "robot";
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  return zembra::toolkit::Run(shape, count);
}
