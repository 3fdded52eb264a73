/*
 * Computes one normal for each mesh vertex from the clipped field, in batches spread over the
 * threads. A batch uses the field's gradients where it has enclosures and differences of its
 * values otherwise, and writes only its own range of the shared array, so no lock is needed. A
 * zero vector marks a vertex the field gave no direction; once all batches are done, a serial pass
 * fills those from the triangles.
 */
#include "toolkit/mesh/vertex_normals.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/core/parallel.h"

namespace zembra::toolkit::mesh {

namespace {

// Vertices evaluated in one call of the field source: enough for its lanes
// and few enough to look at the cancellation flag often.
constexpr std::size_t kBatch = 4096;

// Central differences step this far either side, as a fraction of a cell.
constexpr double kDifferenceStep = 1e-3;

// Results come back in the order the points were added, so vertex v is entry v - first of the
// batch.
void GradientNormals(const ClippedField& field, const std::vector<Vec3>& vertices,
                     std::size_t first, std::size_t last, std::vector<Vec3>& normals) {
  GradientBatch batch;
  EvaluationCounts counts;
  for (std::size_t v = first; v < last; ++v) batch.Add(vertices[v]);
  batch.Evaluate(field, counts);
  for (std::size_t v = first; v < last; ++v) {
    const Dual& d = batch[v - first];
    Vec3 normal{d.dx, d.dy, d.dz};
    normals[v] = NormaliseVector(normal) ? normal : Vec3{0, 0, 0};
  }
}

void DifferenceNormals(const ClippedField& field, double step, const std::vector<Vec3>& vertices,
                       std::size_t first, std::size_t last, std::vector<Vec3>& normals) {
  const std::size_t count = last - first;
  std::vector<double> xs(6 * count), ys(6 * count), zs(6 * count), out(6 * count);
  for (std::size_t v = 0; v < count; ++v) {
    // Each vertex owns six consecutive samples, plus then minus along each axis: d = 3 is the
    // minus step along y.
    for (int d = 0; d < 6; ++d) {
      Vec3 sample = vertices[first + v];
      sample[d / 2] += d % 2 == 0 ? step : -step;
      xs[6 * v + d] = sample[0], ys[6 * v + d] = sample[1], zs[6 * v + d] = sample[2];
    }
  }
  EvaluationCounts counts;
  field.Values(xs.data(), ys.data(), zs.data(), 6 * count, out.data(), counts);
  for (std::size_t v = 0; v < count; ++v) {
    Vec3 normal;
    // The division by twice the step is left out, since normalising cancels it. For v = 2 the y
    // component is out[14] - out[15].
    for (int a = 0; a < 3; ++a) normal[a] = out[6 * v + 2 * a] - out[6 * v + 2 * a + 1];
    normals[first + v] = NormaliseVector(normal) ? normal : Vec3{0, 0, 0};
  }
}

// Vertices left without a direction take the area-weighted normal of the
// triangles round them (the cross products' sum, normalised).
void FillFromTriangles(const TriangleMesh& mesh, std::vector<Vec3>& normals) {
  // The gaps are noted before anything is summed: after its first triangle a vertex is no longer
  // zero and would miss the rest.
  std::vector<bool> missing(normals.size());
  bool any = false;
  for (std::size_t v = 0; v < normals.size(); ++v) {
    missing[v] = normals[v][0] == 0 && normals[v][1] == 0 && normals[v][2] == 0;
    any = any || missing[v];
  }
  if (!any) return;
  for (const auto& triangle : mesh.triangles) {
    const Vec3& a = mesh.vertices[triangle[0]];
    // The cross product is twice the triangle's area long, so larger triangles weigh more without
    // a separate factor.
    const Vec3 area = Cross(mesh.vertices[triangle[1]] - a, mesh.vertices[triangle[2]] - a);
    for (const std::uint32_t v : triangle) {
      if (missing[v]) normals[v] = normals[v] + area;
    }
  }
  for (std::size_t v = 0; v < normals.size(); ++v) {
    if (missing[v]) NormaliseVector(normals[v]);
  }
}

}  // namespace

std::vector<Vec3> VertexNormals(const FieldSource& field, const Grid& grid,
                                const TriangleMesh& mesh, int threads, const WorkControl& work) {
  const ClippedField clipped(field, grid);
  const std::vector<Vec3>& vertices = mesh.vertices;
  std::vector<Vec3> normals(vertices.size());
  // Rounded up so that a partial batch is counted: 5000 vertices make two, the second covering
  // 4096 to 4999.
  const auto batches = static_cast<std::int64_t>((vertices.size() + kBatch - 1) / kBatch);
  ParallelFor(batches, threads, [&](std::int64_t batch, int) {
    ThrowIfCancelled(work);
    const std::size_t first = std::size_t(batch) * kBatch;
    const std::size_t last = std::min(vertices.size(), first + kBatch);
    if (clipped.HasEnclosures()) {
      GradientNormals(clipped, vertices, first, last, normals);
    } else {
      DifferenceNormals(clipped, kDifferenceStep * grid.cell_size, vertices, first, last, normals);
    }
  });
  FillFromTriangles(mesh, normals);
  return normals;
}

}  // namespace zembra::toolkit::mesh
