#include "toolkit/mesh/mesh_error.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/core/inside.h"
#include "toolkit/core/parallel.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/mesh/vertex_placement.h"

namespace zembra::toolkit::mesh {

namespace {

// Points per batch of values and gradients.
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

bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

// Midpoints and centroids that triangle t adds: each edge once, from the
// triangle that runs it from the lower vertex index to the higher (a closed
// oriented mesh runs every edge once each way), then its centroid.
int PointsOfTriangle(const Triangle& t) {
  return (t[0] < t[1]) + (t[1] < t[2]) + (t[2] < t[0]) + 1;
}

// The points measured, in order: the mesh's vertices, then each triangle's
// new edge midpoints and its centroid (PointsOfTriangle), triangle t's from
// vertices + first[t] to vertices + first[t + 1]. The mesh is cut into
// runs of vertices and of triangles; each run's points are made when they
// are wanted, never all at once.
struct MeshPoints {
  const TriangleMesh* mesh = nullptr;
  std::vector<std::size_t> first;
  std::vector<std::size_t> item_ends;  // the vertex runs', then the triangle runs'
  std::size_t vertex_runs = 0;

  std::size_t Vertices() const { return mesh->vertices.size(); }
  std::size_t Count() const { return Vertices() + first.back(); }
  std::size_t RunCount() const { return item_ends.size(); }
  std::size_t ItemFirst(std::size_t r) const {
    return r == 0 || r == vertex_runs ? 0 : item_ends[r - 1];
  }
  // The index of run r's first point, and of the one past its last.
  std::size_t PointFirst(std::size_t r) const {
    return r < vertex_runs ? ItemFirst(r) : Vertices() + first[ItemFirst(r)];
  }
  std::size_t PointEnd(std::size_t r) const {
    return r < vertex_runs ? item_ends[r] : Vertices() + first[item_ends[r]];
  }

  // Run r's points, in order, into `out`.
  void RunPoints(std::size_t r, std::vector<Vec3>& out) const {
    out.clear();
    if (r < vertex_runs) {
      out.insert(out.end(), mesh->vertices.begin() + static_cast<std::ptrdiff_t>(ItemFirst(r)),
                 mesh->vertices.begin() + static_cast<std::ptrdiff_t>(item_ends[r]));
      return;
    }
    for (std::size_t n = ItemFirst(r); n < item_ends[r]; ++n) TrianglePoints(n, out);
  }

  void TrianglePoints(std::size_t n, std::vector<Vec3>& out) const {
    const Triangle& t = mesh->triangles[n];
    const std::vector<Vec3>& v = mesh->vertices;
    for (int k = 0; k < 3; ++k) {
      if (t[k] < t[(k + 1) % 3]) out.push_back(0.5 * (v[t[k]] + v[t[(k + 1) % 3]]));
    }
    out.push_back((v[t[0]] + v[t[1]] + v[t[2]]) * (1.0 / 3.0));
  }

  // Whether run r has the points of `other`'s run o: the same vertices, or
  // triangles with the same corners that own the same edges.
  bool SameRun(std::size_t r, const MeshPoints& other, std::size_t o) const {
    const std::size_t own_first = ItemFirst(r), count = item_ends[r] - own_first;
    const std::size_t other_first = other.ItemFirst(o);
    if (other.item_ends[o] - other_first != count) return false;
    if (r < vertex_runs) {
      return count == 0 ||
             std::memcmp(mesh->vertices.data() + own_first,
                         other.mesh->vertices.data() + other_first, count * sizeof(Vec3)) == 0;
    }
    for (std::size_t n = 0; n < count; ++n) {
      const Triangle& t = mesh->triangles[own_first + n];
      const Triangle& u = other.mesh->triangles[other_first + n];
      for (int k = 0; k < 3; ++k) {
        if ((t[k] < t[(k + 1) % 3]) != (u[k] < u[(k + 1) % 3]) ||
            !SameBits(mesh->vertices[t[k]], other.mesh->vertices[u[k]])) {
          return false;
        }
      }
    }
    return true;
  }

  // Point p alone.
  Vec3 PointAt(std::size_t p) const {
    if (p < Vertices()) return mesh->vertices[p];
    const std::size_t n = static_cast<std::size_t>(
        std::upper_bound(first.begin(), first.end(), p - Vertices()) - first.begin() - 1);
    std::vector<Vec3> some;
    TrianglePoints(n, some);
    return some[p - Vertices() - first[n]];
  }
};

// The mesh's points and runs: the given runs, or runs of kRun.
MeshPoints PointsOf(const TriangleMesh& mesh, const MeshRuns* runs) {
  MeshPoints at;
  at.mesh = &mesh;
  const std::size_t vertices = mesh.vertices.size(), triangles = mesh.triangles.size();
  at.first.resize(triangles + 1);
  at.first[0] = 0;
  for (std::size_t n = 0; n < triangles; ++n) {
    at.first[n + 1] = at.first[n] + static_cast<std::size_t>(PointsOfTriangle(mesh.triangles[n]));
  }
  if (runs != nullptr) {
    at.item_ends.assign(runs->vertex_ends.begin(), runs->vertex_ends.end());
    at.vertex_runs = at.item_ends.size();
    at.item_ends.insert(at.item_ends.end(), runs->triangle_ends.begin(), runs->triangle_ends.end());
    return at;
  }
  for (std::size_t end = kRun; end < vertices + kRun; end += kRun) {
    at.item_ends.push_back(std::min(end, vertices));
  }
  at.vertex_runs = at.item_ends.size();
  for (std::size_t end = kRun; end < triangles + kRun; end += kRun) {
    at.item_ends.push_back(std::min(end, triangles));
  }
  return at;
}

// Points to measure: their indices and coordinates.
struct Pending {
  std::vector<std::size_t> index;
  std::vector<Vec3> point;
  void Add(std::size_t p, const Vec3& v) { index.push_back(p), point.push_back(v); }
};

// Points by their coordinates' bits with their distances: the last mesh's
// points that no run of this one found in its own run there. Filled on the
// threads; a point found twice is kept once (its distance is the same).
class PointTable {
 public:
  PointTable(const std::vector<Pending>& dropped, const std::vector<std::vector<double>>& distances,
             int threads)
      : dropped_(dropped), distances_(distances) {
    std::size_t count = 0;
    for (const Pending& some : dropped) count += some.index.size();
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    mask_ = size - 1;
    slots_ = std::vector<std::atomic<std::uint64_t>>(size);
    ParallelForRuns(static_cast<std::int64_t>(dropped.size()), threads, [&](std::int64_t r, int) {
      const std::size_t run = static_cast<std::size_t>(r);
      for (std::size_t k = 0; k < dropped[run].point.size(); ++k) Insert(run, k);
    });
  }

  // The distance held for p, or a negative number.
  double Find(const Vec3& p) const {
    for (std::size_t s = HashOf(p) & mask_;; s = (s + 1) & mask_) {
      const std::uint64_t held = slots_[s].load(std::memory_order_relaxed);
      if (held == 0) return -1.0;
      const std::size_t run = held >> 32, k = (held & 0xFFFFFFFFu) - 1;
      if (SameBits(dropped_[run].point[k], p)) return distances_[run][k];
    }
  }

 private:
  void Insert(std::size_t run, std::size_t k) {
    const Vec3& p = dropped_[run].point[k];
    const std::uint64_t entry = (std::uint64_t{run} << 32) | (k + 1);
    for (std::size_t s = HashOf(p) & mask_;; s = (s + 1) & mask_) {
      std::uint64_t held = 0;
      if (slots_[s].compare_exchange_strong(held, entry, std::memory_order_relaxed)) return;
      if (SameBits(dropped_[held >> 32].point[(held & 0xFFFFFFFFu) - 1], p)) return;
    }
  }

  const std::vector<Pending>& dropped_;
  const std::vector<std::vector<double>>& distances_;
  std::vector<std::atomic<std::uint64_t>> slots_;  // run << 32 | place + 1; 0: empty
  std::size_t mask_ = 0;
};

// Each run's scratch on its thread.
struct RunScratch {
  std::vector<Vec3> points, old_points;
  std::vector<std::uint32_t> table;
  std::vector<std::uint8_t> taken;
};

// What the last mesh gives this one's distances (the rest negative), and
// the points to measure by run. A run whose points are those of the same
// run of the last mesh takes its distances whole. A run that changed looks
// its points up among that run's points there (a split or a new neighbour
// moves few of them), and what it does not find there among the points of
// the runs there that no point of this mesh's same run took.
class Remembered {
 public:
  Remembered(const MeshPoints& last, const double* last_distances, const MeshPoints& now,
             int threads, double* distances)
      : last_(last), last_distances_(last_distances), now_(now), distances_(distances) {
    const std::size_t runs = now.RunCount(), last_runs = last.RunCount();
    old_of_.assign(runs, SIZE_MAX);
    for (std::size_t r = 0; r < runs; ++r) {
      // Vertex runs against vertex runs, triangle runs against triangle runs.
      const std::size_t o = r < now.vertex_runs ? r : r - now.vertex_runs + last.vertex_runs;
      if (r < now.vertex_runs ? r < last.vertex_runs : o < last_runs) old_of_[r] = o;
    }
    std::vector<std::uint8_t> matched(last_runs, 0);
    for (const std::size_t o : old_of_) {
      if (o != SIZE_MAX) matched[o] = 1;
    }
    missing.resize(runs);
    dropped_.resize(last_runs);
    dropped_distances_.resize(last_runs);
    std::vector<RunScratch> scratch(static_cast<std::size_t>(ResolveThreads(threads)));
    ParallelForRuns(static_cast<std::int64_t>(runs + last_runs), threads,
                    [&](std::int64_t n, int worker) {
                      RunScratch& mine = scratch[static_cast<std::size_t>(worker)];
                      const std::size_t item = static_cast<std::size_t>(n);
                      if (item < runs) {
                        Match(item, mine);
                      } else if (matched[item - runs] == 0) {
                        Drop(item - runs, mine);
                      }
                    });
    Leftovers(threads);
  }

  std::vector<Pending> missing;  // of each run: the points to measure

 private:
  // Run r against its run of the last mesh: whole, or point by point in a
  // small table of that run's points.
  void Match(std::size_t r, RunScratch& scratch) {
    const std::size_t first = now_.PointFirst(r), o = old_of_[r];
    if (o != SIZE_MAX && now_.SameRun(r, last_, o)) {
      std::copy_n(last_distances_ + last_.PointFirst(o), now_.PointEnd(r) - first,
                  distances_ + first);
      return;
    }
    now_.RunPoints(r, scratch.points);
    const std::size_t size = scratch.points.size();
    if (o == SIZE_MAX) {
      for (std::size_t k = 0; k < size; ++k) missing[r].Add(first + k, scratch.points[k]);
      return;
    }
    last_.RunPoints(o, scratch.old_points);
    const std::size_t old_first = last_.PointFirst(o), old_size = scratch.old_points.size();
    std::size_t slots = 16;
    while (slots < 2 * old_size) slots *= 2;
    scratch.table.assign(slots, 0);
    scratch.taken.assign(old_size, 0);
    for (std::size_t q = 0; q < old_size; ++q) {
      std::size_t s = HashOf(scratch.old_points[q]) & (slots - 1);
      while (scratch.table[s] != 0) s = (s + 1) & (slots - 1);
      scratch.table[s] = static_cast<std::uint32_t>(q + 1);
    }
    for (std::size_t k = 0; k < size; ++k) {
      const Vec3& p = scratch.points[k];
      distances_[first + k] = -1.0;
      for (std::size_t s = HashOf(p) & (slots - 1); scratch.table[s] != 0;
           s = (s + 1) & (slots - 1)) {
        const std::size_t q = scratch.table[s] - 1;
        if (SameBits(scratch.old_points[q], p)) {
          distances_[first + k] = last_distances_[old_first + q];
          scratch.taken[q] = 1;
          break;
        }
      }
      if (distances_[first + k] < 0.0) missing[r].Add(first + k, p);
    }
    for (std::size_t q = 0; q < old_size; ++q) {
      if (scratch.taken[q] == 0) Keep(o, q, scratch.old_points[q]);
    }
  }

  // Run o of the last mesh, which no run of this one has: all its points.
  void Drop(std::size_t o, RunScratch& scratch) {
    last_.RunPoints(o, scratch.old_points);
    for (std::size_t q = 0; q < scratch.old_points.size(); ++q) Keep(o, q, scratch.old_points[q]);
  }

  void Keep(std::size_t o, std::size_t q, const Vec3& p) {
    dropped_[o].Add(q, p);
    dropped_distances_[o].push_back(last_distances_[last_.PointFirst(o) + q]);
  }

  // The points no run found in its own run of the last mesh, looked up
  // among the last mesh's points that no run took.
  void Leftovers(int threads) {
    std::size_t count = 0;
    for (const Pending& some : missing) count += some.index.size();
    if (count == 0) return;
    const PointTable table(dropped_, dropped_distances_, threads);
    ParallelForRuns(static_cast<std::int64_t>(missing.size()), threads, [&](std::int64_t n, int) {
      Pending& some = missing[static_cast<std::size_t>(n)];
      Pending still;
      for (std::size_t k = 0; k < some.index.size(); ++k) {
        const double found = table.Find(some.point[k]);
        if (found >= 0.0) {
          distances_[some.index[k]] = found;
        } else {
          still.Add(some.index[k], some.point[k]);
        }
      }
      some = std::move(still);
    });
  }

  const MeshPoints& last_;
  const double* last_distances_;
  const MeshPoints& now_;
  double* distances_;
  std::vector<std::size_t> old_of_;  // each run's run in the last mesh, or SIZE_MAX
  std::vector<Pending> dropped_;     // of each last run: its points no run took
  std::vector<std::vector<double>> dropped_distances_;
};

// A step just short of `tolerance` from p along the gradient, towards the
// surface: where the field's sign there differs from p's, or it is zero, a
// zero lies on the step, which proves p within the tolerance. The
// first-order figure alone does not: it understates the distance where the
// gradient grows towards p (a field that falls off as the square of the
// distance reads half of it) or the nearest zero lies off the normal.
constexpr double kProvenStep = 1.0 - 0x1p-40;  // keeps |p − q| within the tolerance after roundings

Vec3 StepTowardsSurface(const Vec3& p, const Dual& at, double tolerance) {
  const double length = std::sqrt(at.dx * at.dx + at.dy * at.dy + at.dz * at.dz);
  const double step = (IsInside(at.value) ? kProvenStep : -kProvenStep) * tolerance / length;
  return {p.x + step * at.dx, p.y + step * at.dy, p.z + step * at.dz};
}

bool ZeroBetween(double at_p, double at_q) {
  if (at_q == 0.0) return true;
  return std::isfinite(at_q) && IsInside(at_p) != IsInside(at_q);
}

// The values and gradients at the points in batches: each one's first-order
// distance; those past a share of the tolerance, or within it to first
// order but not proven so by a step to a change of sign, into `searched`.
void FirstOrder(const ClippedField& field, double tolerance, const Pending& points,
                double* distances, Pending& searched, EvaluationCounts& counts) {
  const std::size_t count = points.index.size();
  std::vector<double> x, y, z, stepped;
  std::vector<Dual> at;
  std::vector<std::size_t> to_prove;  // within the batch
  for (std::size_t first = 0; first < count; first += kBatch) {
    const std::size_t n = std::min(kBatch, count - first);
    x.resize(n), y.resize(n), z.resize(n), at.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Vec3& p = points.point[first + i];
      x[i] = p.x, y[i] = p.y, z[i] = p.z;
    }
    field.ValuesAndGradients(n, x.data(), y.data(), z.data(), at.data(), counts);
    to_prove.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t p = points.index[first + i];
      distances[p] = FirstOrderDistance(at[i]);
      if (!(distances[p] <= kSearchedShare * tolerance)) {
        searched.Add(p, points.point[first + i]);
      } else if (at[i].value != 0.0) {
        to_prove.push_back(i);
      }
    }
    // The steps' ends, in the same buffers (the batch's points are not read again).
    for (std::size_t k = 0; k < to_prove.size(); ++k) {
      const std::size_t i = to_prove[k];
      const Vec3 q = StepTowardsSurface(points.point[first + i], at[i], tolerance);
      x[k] = q.x, y[k] = q.y, z[k] = q.z;
    }
    stepped.resize(to_prove.size());
    field.Values(x.data(), y.data(), z.data(), to_prove.size(), stepped.data(), counts);
    for (std::size_t k = 0; k < to_prove.size(); ++k) {
      const std::size_t i = to_prove[k];
      if (!ZeroBetween(at[i].value, stepped[k])) {
        searched.Add(points.index[first + i], points.point[first + i]);
      }
    }
  }
}

// The distance search at the points, where the first-order figure may
// overstate (a small gradient) or understate (a crease) the distance.
void Search(const ClippedField& field, double cell_size, const Pending& searched, int threads,
            double* distances, EvaluationCounts& counts) {
  std::vector<EvaluationCounts> search_counts(searched.index.size());
  ParallelFor(static_cast<std::int64_t>(searched.index.size()), threads, [&](std::int64_t n, int) {
    const std::size_t k = static_cast<std::size_t>(n);
    const double found = DistanceToZeroSet(field, searched.point[k],
                                           kMeasuredErrorReach * cell_size, search_counts[k]);
    if (std::isfinite(found)) distances[searched.index[k]] = found;
  });
  for (const EvaluationCounts& c : search_counts) counts += c;
}

// What one run's points past the tolerance and largest distance are.
struct RunError {
  double max_error = 0.0;
  std::size_t worst = 0;
  std::uint64_t past_tolerance = 0;
  std::vector<std::uint32_t> missed;  // vertices or triangles, ascending, once
};

RunError RunErrorOf(const MeshPoints& at, std::size_t r, const double* distances,
                    double tolerance) {
  RunError run;
  const std::size_t vertices = at.Vertices();
  std::size_t t = r < at.vertex_runs ? 0 : at.ItemFirst(r);  // the triangle of point p
  for (std::size_t p = at.PointFirst(r); p < at.PointEnd(r); ++p) {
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

void MeasuredPoints::Distances::Reserve(std::size_t count) {
  if (count <= capacity) return;
  values.reset();                // freed before the larger one is taken
  capacity = count + count / 8;  // the refinement's next mesh is often a little larger
  values.reset(new double[capacity]);
}

MeshError MeasureMeshError(const ClippedField& field, double cell_size, double tolerance,
                           int threads, const TriangleMesh& mesh, MeasuredPoints* memory,
                           const MeshRuns* runs) {
  MeshError error;
  if (!field.HasEnclosures()) return error;
  MeasuredPoints own;  // without a memory: storage for this mesh alone
  MeasuredPoints& kept = memory != nullptr ? *memory : own;
  MeshPoints at = PointsOf(mesh, runs);
  kept.spare_.Reserve(at.Count());
  double* const distances = kept.spare_.values.get();
  const std::size_t run_count = at.RunCount();
  std::vector<Pending> searched(run_count);
  std::vector<EvaluationCounts> run_counts(run_count);
  if (kept.mesh_ != nullptr) {
    MeshPoints last;
    last.mesh = kept.mesh_;
    last.first = std::move(kept.first_);
    last.item_ends = std::move(kept.item_ends_);
    last.vertex_runs = kept.vertex_runs_;
    Remembered remembered(last, kept.held_.values.get(), at, threads, distances);
    ParallelForRuns(static_cast<std::int64_t>(run_count), threads, [&](std::int64_t n, int) {
      const std::size_t r = static_cast<std::size_t>(n);
      FirstOrder(field, tolerance, remembered.missing[r], distances, searched[r], run_counts[r]);
    });
  } else {
    const int workers = ResolveThreads(threads);
    std::vector<Pending> scratch(static_cast<std::size_t>(workers));
    ParallelForRuns(static_cast<std::int64_t>(run_count), threads, [&](std::int64_t n, int worker) {
      const std::size_t r = static_cast<std::size_t>(n);
      Pending& points = scratch[static_cast<std::size_t>(worker)];
      at.RunPoints(r, points.point);
      points.index.resize(points.point.size());
      for (std::size_t k = 0; k < points.index.size(); ++k) points.index[k] = at.PointFirst(r) + k;
      FirstOrder(field, tolerance, points, distances, searched[r], run_counts[r]);
    });
  }
  Pending all;
  for (const Pending& some : searched) {
    all.index.insert(all.index.end(), some.index.begin(), some.index.end());
    all.point.insert(all.point.end(), some.point.begin(), some.point.end());
  }
  Search(field, cell_size, all, threads, distances, error.counts);
  for (const EvaluationCounts& c : run_counts) error.counts += c;
  std::vector<RunError> by_run(run_count);
  ParallelForRuns(static_cast<std::int64_t>(run_count), threads, [&](std::int64_t r, int) {
    by_run[static_cast<std::size_t>(r)] =
        RunErrorOf(at, static_cast<std::size_t>(r), distances, tolerance);
  });
  for (std::size_t r = 0; r < run_count; ++r) {
    const RunError& run = by_run[r];
    error.past_tolerance += run.past_tolerance;
    std::vector<std::uint32_t>& missed =
        r < at.vertex_runs ? error.missed_vertices : error.missed_triangles;
    for (const std::uint32_t m : run.missed) {
      if (missed.empty() || missed.back() != m) missed.push_back(m);
    }
    if (run.max_error > error.max_error) {
      error.max_error = run.max_error, error.worst_at = at.PointAt(run.worst);
    }
  }
  // Only a mesh that misses the tolerance is refined and measured again;
  // the storage of the one before serves the next.
  std::swap(kept.held_, kept.spare_);
  kept.mesh_ = error.past_tolerance > 0 ? &mesh : nullptr;
  kept.first_ = std::move(at.first);
  kept.item_ends_ = std::move(at.item_ends);
  kept.vertex_runs_ = at.vertex_runs;
  return error;
}

}  // namespace zembra::toolkit::mesh
