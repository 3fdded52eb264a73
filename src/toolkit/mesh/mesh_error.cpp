#include "toolkit/mesh/mesh_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "toolkit/core/parallel.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/mesh/vertex_placement.h"

namespace zembra::toolkit::mesh {

namespace {

// Points per batch of values and gradients: one thread's piece of work.
constexpr std::int64_t kBatch = 2048;
// A point measured past this share of the tolerance to first order is searched
// (within it, the first-order figure is what the vertices have always reported).
constexpr double kSearchedShare = 1.0;

using Triangle = std::array<std::uint32_t, 3>;

// The values and gradients at the points, batch by batch on the threads.
std::vector<Dual> Evaluate(const ClippedField& field, const std::vector<Vec3>& points, int threads,
                           EvaluationCounts& counts) {
  std::vector<Dual> out(points.size());
  const std::int64_t batches = (static_cast<std::int64_t>(points.size()) + kBatch - 1) / kBatch;
  std::vector<EvaluationCounts> batch_counts(static_cast<std::size_t>(batches));
  ParallelFor(batches, threads, [&](std::int64_t b, int) {
    const std::size_t first = static_cast<std::size_t>(b * kBatch);
    const std::size_t n = std::min<std::size_t>(kBatch, points.size() - first);
    std::vector<double> x(n), y(n), z(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = points[first + i][0], y[i] = points[first + i][1], z[i] = points[first + i][2];
    }
    field.ValuesAndGradients(n, x.data(), y.data(), z.data(), out.data() + first,
                             batch_counts[static_cast<std::size_t>(b)]);
  });
  for (const EvaluationCounts& c : batch_counts) counts += c;
  return out;
}

// Each point's distance from the surface: first order up to a share of the
// tolerance, where that is close enough; past it, the distance search's,
// since the first-order figure may overstate (a small gradient) or
// understate (a crease) it there.
std::vector<double> Distances(const ClippedField& field, double cell_size, double tolerance,
                              const std::vector<Vec3>& points, int threads,
                              EvaluationCounts& counts) {
  const std::vector<Dual> at = Evaluate(field, points, threads, counts);
  std::vector<double> distances(points.size());
  std::vector<std::size_t> searched;
  for (std::size_t p = 0; p < points.size(); ++p) {
    distances[p] = FirstOrderDistance(at[p]);
    if (!(distances[p] <= kSearchedShare * tolerance)) searched.push_back(p);
  }
  std::vector<EvaluationCounts> search_counts(searched.size());
  ParallelFor(static_cast<std::int64_t>(searched.size()), threads, [&](std::int64_t n, int) {
    const std::size_t p = searched[static_cast<std::size_t>(n)];
    const double found = DistanceToZeroSet(field, points[p], kMeasuredErrorReach * cell_size,
                                           search_counts[static_cast<std::size_t>(n)]);
    if (std::isfinite(found)) distances[p] = found;
  });
  for (const EvaluationCounts& c : search_counts) counts += c;
  return distances;
}

// memcpy rather than std::bit_cast, which emscripten's C++ library lacks.
std::uint64_t Bits(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

std::size_t SlotOf(const Vec3& p, std::size_t mask) {
  std::uint64_t h = Bits(p[0]) * 0x9E3779B97F4A7C15ull;
  h = (h ^ Bits(p[1]) ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ Bits(p[2]) ^ (h >> 31)) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(h ^ (h >> 32)) & mask;
}

Vec3 Centroid(const TriangleMesh& mesh, const Triangle& t) {
  return (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) * (1.0 / 3.0);
}

}  // namespace

double MeasuredPoints::Find(const Vec3& p) const {
  if (slots_.empty()) return -1.0;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = SlotOf(p, mask);; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.distance < 0.0) return -1.0;
    if (slot.bits[0] == Bits(p[0]) && slot.bits[1] == Bits(p[1]) && slot.bits[2] == Bits(p[2])) {
      return slot.distance;
    }
  }
}

void MeasuredPoints::Hold(const std::vector<Vec3>& points, const std::vector<double>& distances) {
  std::size_t size = 16;
  while (size < 2 * points.size()) size *= 2;
  slots_.assign(size, Slot{});
  const std::size_t mask = size - 1;
  for (std::size_t n = 0; n < points.size(); ++n) {
    const Vec3& p = points[n];
    for (std::size_t s = SlotOf(p, mask);; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      if (slot.distance < 0.0) {
        slot = {{Bits(p[0]), Bits(p[1]), Bits(p[2])}, distances[n]};
        break;
      }
      if (slot.bits[0] == Bits(p[0]) && slot.bits[1] == Bits(p[1]) && slot.bits[2] == Bits(p[2])) {
        break;
      }
    }
  }
}

MeshError MeasureMeshError(const ClippedField& field, double cell_size, double tolerance,
                           int threads, const TriangleMesh& mesh, MeasuredPoints* memory) {
  MeshError error;
  if (!field.HasEnclosures()) return error;
  // Each edge once, from the triangle that runs it from the lower vertex
  // index to the higher (a closed oriented mesh runs every edge once each way).
  std::vector<Vec3> points = mesh.vertices;
  std::vector<std::uint32_t> triangle_of;  // of each point past the vertices
  points.reserve(mesh.vertices.size() + 5 * mesh.triangles.size() / 2);
  triangle_of.reserve(5 * mesh.triangles.size() / 2);
  for (std::uint32_t n = 0; n < mesh.triangles.size(); ++n) {
    const Triangle& t = mesh.triangles[n];
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t a = t[k], b = t[(k + 1) % 3];
      if (a >= b) continue;
      points.push_back(0.5 * (mesh.vertices[a] + mesh.vertices[b]));
      triangle_of.push_back(n);
    }
    points.push_back(Centroid(mesh, t));
    triangle_of.push_back(n);
  }
  std::vector<double> distances(points.size(), -1.0);
  if (memory != nullptr) {
    ParallelFor(static_cast<std::int64_t>(points.size()), threads, [&](std::int64_t p, int) {
      distances[static_cast<std::size_t>(p)] = memory->Find(points[static_cast<std::size_t>(p)]);
    });
  }
  std::vector<Vec3> fresh;
  std::vector<std::size_t> fresh_at;
  for (std::size_t p = 0; p < points.size(); ++p) {
    if (distances[p] >= 0.0) continue;
    fresh.push_back(points[p]);
    fresh_at.push_back(p);
  }
  const std::vector<double> measured =
      Distances(field, cell_size, tolerance, fresh, threads, error.counts);
  for (std::size_t f = 0; f < fresh.size(); ++f) distances[fresh_at[f]] = measured[f];
  if (memory != nullptr) memory->Hold(points, distances);
  for (std::size_t p = 0; p < points.size(); ++p) {
    if (distances[p] > tolerance) {
      ++error.past_tolerance;
      if (p < mesh.vertices.size()) {
        error.missed_vertices.push_back(static_cast<std::uint32_t>(p));
      } else if (const std::uint32_t t = triangle_of[p - mesh.vertices.size()];
                 error.missed_triangles.empty() || error.missed_triangles.back() != t) {
        error.missed_triangles.push_back(t);
      }
    }
    if (distances[p] > error.max_error) error.max_error = distances[p], error.worst_at = points[p];
  }
  return error;
}

}  // namespace zembra::toolkit::mesh
