#include "toolkit/mesh/mesh_error.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/core/parallel.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/mesh/vertex_placement.h"

namespace zembra::toolkit::mesh {

namespace {

// Points per batch of values and gradients: one thread's piece of work.
constexpr std::size_t kBatch = 2048;
// A point measured past this share of the tolerance to first order is searched
// (within it, the first-order figure is what the vertices have always reported).
constexpr double kSearchedShare = 1.0;
// Vertices or triangles per run where the caller gives no runs.
constexpr std::size_t kRun = 4096;

using Triangle = std::array<std::uint32_t, 3>;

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

// Midpoints and centroids that triangle t adds: each edge once, from the
// triangle that runs it from the lower vertex index to the higher (a closed
// oriented mesh runs every edge once each way), then its centroid.
int PointsOfTriangle(const Triangle& t) {
  return (t[0] < t[1]) + (t[1] < t[2]) + (t[2] < t[0]) + 1;
}

Vec3 Centroid(const TriangleMesh& mesh, const Triangle& t) {
  return (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) * (1.0 / 3.0);
}

using Point = MeasuredPoints::Point;

bool SameBits(const Point& a, const Point& b) { return std::memcmp(&a, &b, sizeof(Point)) == 0; }

std::uint64_t HashOf(const Point& p) { return HashOf(Vec3{p.x, p.y, p.z}); }

// The points to measure: the mesh's vertices, then each triangle's new
// edge midpoints and its centroid (PointsOfTriangle); triangle t's from
// vertices + first[t] to vertices + first[t + 1].
struct MeshPoints {
  Point* points = nullptr;  // the buffer they are written to
  std::size_t count = 0;
  std::vector<std::size_t> first;
  std::vector<std::size_t> run_ends;  // the vertex runs', then the triangle runs'
  std::size_t vertex_runs = 0;
  std::size_t RunFirst(std::size_t r) const { return r == 0 ? 0 : run_ends[r - 1]; }
};

// The runs' ends in the points: the given runs, or runs of kRun.
void CutIntoRuns(const TriangleMesh& mesh, const MeshRuns* runs, MeshPoints& at) {
  const std::size_t vertices = mesh.vertices.size(), triangles = mesh.triangles.size();
  if (runs != nullptr) {
    at.run_ends.assign(runs->vertex_ends.begin(), runs->vertex_ends.end());
    for (const std::size_t end : runs->triangle_ends)
      at.run_ends.push_back(vertices + at.first[end]);
    at.vertex_runs = runs->vertex_ends.size();
    return;
  }
  for (std::size_t end = kRun; end < vertices + kRun; end += kRun) {
    at.run_ends.push_back(std::min(end, vertices));
  }
  at.vertex_runs = at.run_ends.size();
  for (std::size_t end = kRun; end < triangles + kRun; end += kRun) {
    at.run_ends.push_back(vertices + at.first[std::min(end, triangles)]);
  }
}

Point PointOf(const Vec3& v) { return {v.x, v.y, v.z}; }

// The points of the mesh, into `buffers` (their distances left unset).
MeshPoints PointsToMeasure(const TriangleMesh& mesh, int threads, const MeshRuns* runs,
                           MeasuredPoints::Buffers& buffers) {
  const std::size_t triangles = mesh.triangles.size(), vertices = mesh.vertices.size();
  MeshPoints at;
  at.first.resize(triangles + 1);
  at.first[0] = 0;
  for (std::size_t n = 0; n < triangles; ++n) {
    at.first[n + 1] = at.first[n] + static_cast<std::size_t>(PointsOfTriangle(mesh.triangles[n]));
  }
  at.count = vertices + at.first.back();
  buffers.Reserve(at.count);
  at.points = buffers.points.get();
  ParallelForRuns(
      static_cast<std::int64_t>(vertices), threads,
      [&](std::int64_t v, int) {
        at.points[v] = PointOf(mesh.vertices[static_cast<std::size_t>(v)]);
      },
      Runs::kConsecutive, kRun);
  ParallelForRuns(
      static_cast<std::int64_t>(triangles), threads,
      [&](std::int64_t n, int) {
        const Triangle& t = mesh.triangles[static_cast<std::size_t>(n)];
        Point* out = at.points + vertices + at.first[static_cast<std::size_t>(n)];
        for (int k = 0; k < 3; ++k) {
          const std::uint32_t a = t[k], b = t[(k + 1) % 3];
          if (a < b) *out++ = PointOf(0.5 * (mesh.vertices[a] + mesh.vertices[b]));
        }
        *out = PointOf(Centroid(mesh, t));
      },
      Runs::kConsecutive, kRun);
  CutIntoRuns(mesh, runs, at);
  return at;
}

// Points by their coordinates' bits, with a tag of their hash beside each
// index so that a probe seldom reads a point it does not want. Filled on
// the threads; a point found twice is kept once (its distance is the same).
class PointTable {
 public:
  PointTable(const Point* points, std::size_t count) : points_(points) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    mask_ = size - 1;
    slots_ = std::vector<std::atomic<std::uint64_t>>(size);
  }

  void Insert(std::size_t p) {
    const std::uint64_t hash = HashOf(points_[p]);
    const std::uint64_t entry = (hash & kTagMask) | (p + 1);
    for (std::size_t s = (hash >> 32) & mask_;; s = (s + 1) & mask_) {
      std::uint64_t held = 0;
      if (slots_[s].compare_exchange_strong(held, entry, std::memory_order_relaxed)) return;
      if ((held & kTagMask) == (hash & kTagMask) &&
          SameBits(points_[(held & ~kTagMask) - 1], points_[p])) {
        return;
      }
    }
  }

  // The index of the point with p's bits, or SIZE_MAX.
  std::size_t Find(const Point& p) const {
    const std::uint64_t hash = HashOf(p);
    for (std::size_t s = (hash >> 32) & mask_;; s = (s + 1) & mask_) {
      const std::uint64_t held = slots_[s].load(std::memory_order_relaxed);
      if (held == 0) return SIZE_MAX;
      const std::size_t index = (held & ~kTagMask) - 1;
      if ((held & kTagMask) == (hash & kTagMask) && SameBits(points_[index], p)) return index;
    }
  }

 private:
  static constexpr std::uint64_t kTagMask = 0xFFFFFFFF00000000ull;  // the index takes the rest
  const Point* points_;
  std::vector<std::atomic<std::uint64_t>> slots_;  // tag | index + 1; 0: empty
  std::size_t mask_ = 0;
};

// The distances the last mesh's points give this one's, the rest negative.
// A run whose points are those of the same run of the last mesh takes its
// distances whole. A run that changed looks its points up among that run's
// points there (a split or a new neighbour moves few of them), and what it
// does not find there among the points of the runs there that no point of
// this mesh's same run took.
class Remembered {
 public:
  Remembered(const MeasuredPoints::Buffers& held, const std::vector<std::size_t>& held_ends,
             std::size_t held_vertex_runs, const MeshPoints& at, int threads, double* distances)
      : held_(held), held_ends_(held_ends), at_(at), distances_(distances) {
    const std::size_t runs = at.run_ends.size();
    old_of_.assign(runs, SIZE_MAX);
    for (std::size_t r = 0; r < runs; ++r) {
      // Vertex runs against vertex runs, triangle runs against triangle runs.
      const std::size_t o = r < at.vertex_runs ? r : r - at.vertex_runs + held_vertex_runs;
      if (r < at.vertex_runs ? r < held_vertex_runs : o < held_ends.size()) old_of_[r] = o;
    }
    taken_.assign(held_ends.empty() ? 0 : held_ends.back(), 0);
    missing_.resize(runs);
    const int workers = ResolveThreads(threads);
    std::vector<std::vector<std::uint32_t>> tables(static_cast<std::size_t>(workers));
    ParallelForRuns(static_cast<std::int64_t>(runs), threads, [&](std::int64_t r, int worker) {
      Match(static_cast<std::size_t>(r), tables[static_cast<std::size_t>(worker)]);
    });
    Leftovers(threads);
  }

 private:
  std::size_t OldFirst(std::size_t o) const { return o == 0 ? 0 : held_ends_[o - 1]; }

  // Run r against its run of the last mesh: whole, or point by point in a
  // small table of that run's points.
  void Match(std::size_t r, std::vector<std::uint32_t>& table) {
    const std::size_t first = at_.RunFirst(r), size = at_.run_ends[r] - first;
    std::fill_n(distances_ + first, size, -1.0);
    const std::size_t o = old_of_[r];
    if (o == SIZE_MAX) {
      for (std::size_t p = first; p < first + size; ++p) missing_[r].push_back(p);
      return;
    }
    const std::size_t old_first = OldFirst(o), old_size = held_ends_[o] - old_first;
    const Point* old_points = held_.points.get();
    if (old_size == size &&
        std::memcmp(at_.points + first, old_points + old_first, size * sizeof(Point)) == 0) {
      std::copy_n(held_.distances.get() + old_first, size, distances_ + first);
      std::fill_n(taken_.begin() + static_cast<std::ptrdiff_t>(old_first), size, 1);
      return;
    }
    std::size_t slots = 16;
    while (slots < 2 * old_size) slots *= 2;
    table.assign(slots, 0);
    for (std::size_t q = old_first; q < old_first + old_size; ++q) {
      std::size_t s = HashOf(old_points[q]) & (slots - 1);
      while (table[s] != 0) s = (s + 1) & (slots - 1);
      table[s] = static_cast<std::uint32_t>(q - old_first + 1);
    }
    for (std::size_t p = first; p < first + size; ++p) {
      std::size_t s = HashOf(at_.points[p]) & (slots - 1);
      for (; table[s] != 0; s = (s + 1) & (slots - 1)) {
        const std::size_t q = old_first + table[s] - 1;
        if (SameBits(old_points[q], at_.points[p])) {
          distances_[p] = held_.distances[q];
          taken_[q] = 1;
          break;
        }
      }
      if (table[s] == 0) missing_[r].push_back(p);
    }
  }

  // The points no run found in its own run of the last mesh, looked up
  // among the last mesh's points that no run took.
  void Leftovers(int threads) {
    std::size_t missing = 0;
    for (const std::vector<std::size_t>& some : missing_) missing += some.size();
    if (missing == 0) return;
    const std::size_t held_runs = held_ends_.size();
    std::size_t untaken = 0;
    for (const std::uint8_t t : taken_) untaken += t == 0;
    PointTable table(held_.points.get(), untaken);
    ParallelForRuns(static_cast<std::int64_t>(held_runs), threads, [&](std::int64_t o, int) {
      for (std::size_t q = OldFirst(static_cast<std::size_t>(o));
           q < held_ends_[static_cast<std::size_t>(o)]; ++q) {
        if (taken_[q] == 0) table.Insert(q);
      }
    });
    ParallelForRuns(static_cast<std::int64_t>(missing_.size()), threads, [&](std::int64_t r, int) {
      for (const std::size_t p : missing_[static_cast<std::size_t>(r)]) {
        const std::size_t q = table.Find(at_.points[p]);
        if (q != SIZE_MAX) distances_[p] = held_.distances[q];
      }
    });
  }

  const MeasuredPoints::Buffers& held_;
  const std::vector<std::size_t>& held_ends_;
  const MeshPoints& at_;
  double* distances_;
  std::vector<std::size_t> old_of_;                // each run's run in the last mesh, or SIZE_MAX
  std::vector<std::uint8_t> taken_;                // of each point of the last mesh
  std::vector<std::vector<std::size_t>> missing_;  // of each run: points not found in its own
};

// The points still to measure (negative distances), ascending, gathered
// run by run on the threads.
std::vector<std::size_t> Unmeasured(const MeshPoints& at, const double* distances, int threads) {
  const std::size_t runs = at.run_ends.size();
  std::vector<std::size_t> first(runs + 1, 0);
  ParallelForRuns(static_cast<std::int64_t>(runs), threads, [&](std::int64_t n, int) {
    const std::size_t r = static_cast<std::size_t>(n);
    std::size_t count = 0;
    for (std::size_t p = at.RunFirst(r); p < at.run_ends[r]; ++p) count += distances[p] < 0.0;
    first[r + 1] = count;
  });
  for (std::size_t r = 0; r < runs; ++r) first[r + 1] += first[r];
  std::vector<std::size_t> unmeasured(first.back());
  ParallelForRuns(static_cast<std::int64_t>(runs), threads, [&](std::int64_t n, int) {
    const std::size_t r = static_cast<std::size_t>(n);
    std::size_t out = first[r];
    for (std::size_t p = at.RunFirst(r); p < at.run_ends[r]; ++p) {
      if (distances[p] < 0.0) unmeasured[out++] = p;
    }
  });
  return unmeasured;
}

// Each point's distance from the surface: first order up to a share of the
// tolerance, where that is close enough; past it, the distance search's,
// since the first-order figure may overstate (a small gradient) or
// understate (a crease) it there. The values and gradients go in batches.
void Measure(const ClippedField& field, double cell_size, double tolerance, const Point* points,
             const std::vector<std::size_t>& which, int threads, double* distances,
             EvaluationCounts& counts) {
  const std::size_t batches = (which.size() + kBatch - 1) / kBatch;
  std::vector<EvaluationCounts> batch_counts(batches);
  std::vector<std::vector<std::size_t>> searched(batches);
  ParallelFor(static_cast<std::int64_t>(batches), threads, [&](std::int64_t b, int) {
    const std::size_t first = static_cast<std::size_t>(b) * kBatch;
    const std::size_t n = std::min(kBatch, which.size() - first);
    std::vector<double> x(n), y(n), z(n);
    std::vector<Dual> at(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Point& p = points[which[first + i]];
      x[i] = p.x, y[i] = p.y, z[i] = p.z;
    }
    field.ValuesAndGradients(n, x.data(), y.data(), z.data(), at.data(),
                             batch_counts[static_cast<std::size_t>(b)]);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t p = which[first + i];
      distances[p] = FirstOrderDistance(at[i]);
      if (!(distances[p] <= kSearchedShare * tolerance)) {
        searched[static_cast<std::size_t>(b)].push_back(p);
      }
    }
  });
  std::vector<std::size_t> all;
  for (const std::vector<std::size_t>& some : searched)
    all.insert(all.end(), some.begin(), some.end());
  std::vector<EvaluationCounts> search_counts(all.size());
  ParallelFor(static_cast<std::int64_t>(all.size()), threads, [&](std::int64_t n, int) {
    const std::size_t p = all[static_cast<std::size_t>(n)];
    const double found = DistanceToZeroSet(field, {points[p].x, points[p].y, points[p].z},
                                           kMeasuredErrorReach * cell_size,
                                           search_counts[static_cast<std::size_t>(n)]);
    if (std::isfinite(found)) distances[p] = found;
  });
  for (const EvaluationCounts& c : batch_counts) counts += c;
  for (const EvaluationCounts& c : search_counts) counts += c;
}

// What one run's points past the tolerance and largest distance are.
struct RunError {
  double max_error = 0.0;
  std::size_t worst = 0;
  std::uint64_t past_tolerance = 0;
  std::vector<std::uint32_t> missed;  // vertices or triangles, ascending, once
};

RunError RunErrorOf(const MeshPoints& at, std::size_t vertices, std::size_t r,
                    const double* distances, double tolerance) {
  RunError run;
  const std::size_t first = at.RunFirst(r), end = at.run_ends[r];
  // A triangle run's points in triangle order: t is the triangle of point p.
  std::size_t t = 0;
  if (first >= vertices && end > first) {
    t = static_cast<std::size_t>(
        std::upper_bound(at.first.begin(), at.first.end(), first - vertices) - at.first.begin() -
        1);
  }
  for (std::size_t p = first; p < end; ++p) {
    const double d = distances[p];
    if (d > tolerance) {
      ++run.past_tolerance;
      if (p < vertices) {
        run.missed.push_back(static_cast<std::uint32_t>(p));
      } else {
        while (at.first[t + 1] <= p - vertices) ++t;
        if (run.missed.empty() || run.missed.back() != t) {
          run.missed.push_back(static_cast<std::uint32_t>(t));
        }
      }
    }
    if (d > run.max_error) run.max_error = d, run.worst = p;
  }
  return run;
}

}  // namespace

void MeasuredPoints::Buffers::Reserve(std::size_t count) {
  if (count <= capacity) return;
  points.reset();  // freed before the larger ones are taken
  distances.reset();
  capacity = count + count / 8;  // the refinement's next mesh is often a little larger
  points.reset(new Point[capacity]);
  distances.reset(new double[capacity]);
}

MeshError MeasureMeshError(const ClippedField& field, double cell_size, double tolerance,
                           int threads, const TriangleMesh& mesh, MeasuredPoints* memory,
                           const MeshRuns* runs) {
  MeshError error;
  if (!field.HasEnclosures()) return error;
  MeasuredPoints own;  // without a memory: buffers for this mesh alone
  MeasuredPoints& kept = memory != nullptr ? *memory : own;
  MeasuredPoints::Buffers& buffers = kept.spare_;
  const MeshPoints at = PointsToMeasure(mesh, threads, runs, buffers);
  double* const distances = buffers.distances.get();
  if (kept.held_count_ > 0) {
    const Remembered remembered(kept.held_, kept.run_ends_, kept.vertex_runs_, at, threads,
                                distances);
  } else {
    ParallelForRuns(
        static_cast<std::int64_t>(at.count), threads,
        [&](std::int64_t p, int) { distances[p] = -1.0; }, Runs::kConsecutive, kRun);
  }
  Measure(field, cell_size, tolerance, at.points, Unmeasured(at, distances, threads), threads,
          distances, error.counts);
  const std::size_t vertices = mesh.vertices.size();
  std::vector<RunError> by_run(at.run_ends.size());
  ParallelForRuns(static_cast<std::int64_t>(by_run.size()), threads, [&](std::int64_t r, int) {
    by_run[static_cast<std::size_t>(r)] =
        RunErrorOf(at, vertices, static_cast<std::size_t>(r), distances, tolerance);
  });
  for (std::size_t r = 0; r < by_run.size(); ++r) {
    const RunError& run = by_run[r];
    error.past_tolerance += run.past_tolerance;
    std::vector<std::uint32_t>& missed =
        r < at.vertex_runs ? error.missed_vertices : error.missed_triangles;
    for (const std::uint32_t m : run.missed) {
      if (missed.empty() || missed.back() != m) missed.push_back(m);
    }
    if (run.max_error > error.max_error) {
      const Point& worst = at.points[run.worst];
      error.max_error = run.max_error, error.worst_at = {worst.x, worst.y, worst.z};
    }
  }
  // Only a mesh that misses the tolerance is refined and measured again;
  // the buffers of the one before serve the next.
  std::swap(kept.held_, kept.spare_);
  kept.held_count_ = error.past_tolerance > 0 ? at.count : 0;
  kept.run_ends_ = at.run_ends;
  kept.vertex_runs_ = at.vertex_runs;
  return error;
}

}  // namespace zembra::toolkit::mesh
