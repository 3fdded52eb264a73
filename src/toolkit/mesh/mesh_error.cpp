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

std::uint64_t HashOf(const Vec3& p) {
  std::uint64_t h = Bits(p[0]) * 0x9E3779B97F4A7C15ull;
  h = (h ^ Bits(p[1]) ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ Bits(p[2]) ^ (h >> 31)) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

bool SameBits(const std::uint64_t (&bits)[3], const Vec3& p) {
  return bits[0] == Bits(p[0]) && bits[1] == Bits(p[1]) && bits[2] == Bits(p[2]);
}

// Calls work(n) for every n in [0, count) on `threads` threads, in runs of
// consecutive items: a point's work is far too small for the loop's counter
// to hand out one by one (the threads would queue on it).
template <class Work>
void ForEachPoint(std::size_t count, int threads, const Work& work) {
  constexpr std::size_t kRun = 4096;
  ParallelFor(static_cast<std::int64_t>((count + kRun - 1) / kRun), threads,
              [&](std::int64_t run, int) {
                const std::size_t first = static_cast<std::size_t>(run) * kRun;
                for (std::size_t n = first; n < std::min(count, first + kRun); ++n) work(n);
              });
}

// The regions of the measured points' table: enough for every thread.
constexpr int kRegionBits = 6;

// Midpoints and centroids that triangle t adds: each edge once, from the
// triangle that runs it from the lower vertex index to the higher (a closed
// oriented mesh runs every edge once each way), then its centroid.
int PointsOfTriangle(const std::array<std::uint32_t, 3>& t) {
  return (t[0] < t[1]) + (t[1] < t[2]) + (t[2] < t[0]) + 1;
}

Vec3 Centroid(const TriangleMesh& mesh, const Triangle& t) {
  return (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) * (1.0 / 3.0);
}

}  // namespace

std::size_t MeasuredPoints::SlotOf(const Vec3& p) const {
  const std::uint64_t h = HashOf(p);
  const std::size_t region = region_shift_ < 64 ? static_cast<std::size_t>(h >> region_shift_) : 0;
  return region * region_slots_ + (static_cast<std::size_t>(h) & (region_slots_ - 1));
}

double MeasuredPoints::Find(const Vec3& p) const {
  if (!slots_) return -1.0;
  const std::size_t start = SlotOf(p);
  const std::size_t base = start - start % region_slots_;
  for (std::size_t s = start;; s = base + ((s + 1 - base) & (region_slots_ - 1))) {
    const Slot& slot = slots_[s];
    if (slot.distance < 0.0) return -1.0;
    if (SameBits(slot.bits, p)) return slot.distance;
  }
}

void MeasuredPoints::Hold(const std::vector<Vec3>& points, const std::vector<double>& distances,
                          int threads) {
  constexpr std::size_t kRegions = std::size_t{1} << kRegionBits;
  region_shift_ = 64 - kRegionBits;
  region_slots_ = 16;
  while (region_slots_ * kRegions < 2 * points.size() + kRegions * 8) region_slots_ *= 2;
  slots_.reset(new Slot[region_slots_ * kRegions]);
  // Each point's region, then the points of each region in their order.
  std::vector<std::uint8_t> region_of(points.size());
  ForEachPoint(points.size(), threads, [&](std::size_t n) {
    region_of[n] = static_cast<std::uint8_t>(HashOf(points[n]) >> region_shift_);
  });
  std::vector<std::size_t> first(kRegions + 1, 0);
  for (const std::uint8_t r : region_of) ++first[r + 1];
  for (std::size_t r = 0; r < kRegions; ++r) first[r + 1] += first[r];
  std::vector<std::uint32_t> order(points.size());
  std::vector<std::size_t> next(first.begin(), first.end() - 1);
  for (std::size_t n = 0; n < points.size(); ++n) {
    order[next[region_of[n]]++] = static_cast<std::uint32_t>(n);
  }
  ParallelFor(static_cast<std::int64_t>(kRegions), threads, [&](std::int64_t r, int) {
    const std::size_t base = static_cast<std::size_t>(r) * region_slots_;
    for (std::size_t s = 0; s < region_slots_; ++s) slots_[base + s].distance = -1.0;
    for (std::size_t k = first[static_cast<std::size_t>(r)];
         k < first[static_cast<std::size_t>(r) + 1]; ++k) {
      const Vec3& p = points[order[k]];
      for (std::size_t s = SlotOf(p);; s = base + ((s + 1 - base) & (region_slots_ - 1))) {
        Slot& slot = slots_[s];
        if (slot.distance < 0.0) {
          slot = {{Bits(p[0]), Bits(p[1]), Bits(p[2])}, distances[order[k]]};
          break;
        }
        if (SameBits(slot.bits, p)) break;
      }
    }
  });
}

// The mesh's vertices, then each triangle's new edge midpoints and its
// centroid (PointsOfTriangle), with the triangle each of those came from;
// filled on the threads, in the same order for any thread count.
std::vector<Vec3> PointsToMeasure(const TriangleMesh& mesh, int threads,
                                  std::vector<std::uint32_t>& triangle_of) {
  const std::size_t triangles = mesh.triangles.size();
  std::vector<std::size_t> offsets(triangles + 1, 0);
  for (std::size_t n = 0; n < triangles; ++n) {
    offsets[n + 1] = offsets[n] + static_cast<std::size_t>(PointsOfTriangle(mesh.triangles[n]));
  }
  std::vector<Vec3> points(mesh.vertices.size() + offsets.back());
  std::copy(mesh.vertices.begin(), mesh.vertices.end(), points.begin());
  triangle_of.assign(offsets.back(), 0);
  constexpr std::int64_t kChunk = 4096;
  const std::int64_t chunks = (static_cast<std::int64_t>(triangles) + kChunk - 1) / kChunk;
  ParallelFor(chunks, threads, [&](std::int64_t chunk, int) {
    const std::size_t end = std::min(triangles, static_cast<std::size_t>((chunk + 1) * kChunk));
    for (std::size_t n = static_cast<std::size_t>(chunk * kChunk); n < end; ++n) {
      const Triangle& t = mesh.triangles[n];
      std::size_t at = offsets[n];
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = t[k], b = t[(k + 1) % 3];
        if (a >= b) continue;
        triangle_of[at] = static_cast<std::uint32_t>(n);
        points[mesh.vertices.size() + at++] = 0.5 * (mesh.vertices[a] + mesh.vertices[b]);
      }
      triangle_of[at] = static_cast<std::uint32_t>(n);
      points[mesh.vertices.size() + at] = Centroid(mesh, t);
    }
  });
  return points;
}

MeshError MeasureMeshError(const ClippedField& field, double cell_size, double tolerance,
                           int threads, const TriangleMesh& mesh, MeasuredPoints* memory) {
  MeshError error;
  if (!field.HasEnclosures()) return error;
  std::vector<std::uint32_t> triangle_of;  // of each point past the vertices
  const std::vector<Vec3> points = PointsToMeasure(mesh, threads, triangle_of);
  std::vector<double> distances(points.size(), -1.0);
  if (memory != nullptr) {
    ForEachPoint(points.size(), threads,
                 [&](std::size_t p) { distances[p] = memory->Find(points[p]); });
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
  // Only a mesh that misses the tolerance is refined and measured again.
  if (memory != nullptr && error.past_tolerance > 0) memory->Hold(points, distances, threads);
  return error;
}

}  // namespace zembra::toolkit::mesh
