#include "toolkit/mesh/quad_diagonals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "toolkit/core/parallel.h"
#include "toolkit/mesh/flat_patches.h"

namespace zembra::toolkit::mesh {

namespace {

using Triangle = std::array<std::uint32_t, 3>;

// A fan around a removable vertex and the triangles that may replace it.
struct Ring {
  std::uint32_t center = 0;
  int size = 0;                        // 3 or 4 ring vertices
  std::array<std::uint32_t, 4> fan{};  // the fan's triangles
  std::array<Triangle, 2> made{};      // size − 2 of them
  bool kept = false;
};

Vec3 Normal(const TriangleMesh& mesh, const Triangle& t) {
  const Vec3 a = mesh.vertices[t[0]];
  return Cross(mesh.vertices[t[1]] - a, mesh.vertices[t[2]] - a);
}

// The sine of the triangle's smallest angle (0 for a degenerate one).
double SmallestSine(const TriangleMesh& mesh, const Triangle& t) {
  const double area2 = Length(Normal(mesh, t));
  double longest = 0.0, product = 0.0;
  double sides[3];
  for (int c = 0; c < 3; ++c) {
    sides[c] = Length(mesh.vertices[t[(c + 1) % 3]] - mesh.vertices[t[c]]);
  }
  // The smallest angle faces the shortest side: sin = 2·area / (b·c) of the two others.
  int shortest = 0;
  for (int c = 1; c < 3; ++c) shortest = sides[c] < sides[shortest] ? c : shortest;
  longest = sides[(shortest + 1) % 3];
  product = longest * sides[(shortest + 2) % 3];
  return product > 0.0 ? area2 / product : 0.0;
}

// The first-order distance |f| / |∇f| at p (infinite where it cannot be told).
double FirstOrderDistance(const ClippedField& field, const Vec3& p, EvaluationCounts& counts) {
  double value;
  Vec3 gradient;
  if (!field.ValueAndGradient(p, value, gradient, counts)) return INFINITY;
  const double length = Length(gradient);
  return length > 0.0 ? std::fabs(value) / length : INFINITY;
}

// Links the fan of `center` (its triangles `fan`, each with `center` once)
// into the cycle of its other vertices; false when they do not close one
// simple cycle.
bool LinkRing(const TriangleMesh& mesh, const std::uint32_t* fan, int size, Ring& ring,
              std::array<std::uint32_t, 4>& cycle) {
  std::array<std::pair<std::uint32_t, std::uint32_t>, 4> steps;
  for (int i = 0; i < size; ++i) {
    const Triangle& t = mesh.triangles[fan[i]];
    int at = 0;
    while (at < 3 && t[at] != ring.center) ++at;
    if (at == 3) return false;
    steps[i] = {t[(at + 1) % 3], t[(at + 2) % 3]};
    ring.fan[i] = fan[i];
  }
  cycle[0] = steps[0].first;
  for (int i = 1; i <= size; ++i) {
    int found = -1;
    for (int s = 0; s < size; ++s) found = steps[s].first == cycle[i - 1] ? s : found;
    if (found < 0) return false;
    if (i == size) return steps[found].second == cycle[0];
    cycle[i] = steps[found].second;
    for (int j = 0; j < i; ++j) {
      if (cycle[j] == cycle[i]) return false;
    }
  }
  return false;
}

// The triangles of the ring split by the diagonal from cycle[k] (or the one
// triangle of a three-ring), when they do not fold against the fan.
bool Option(const TriangleMesh& mesh, const std::array<std::uint32_t, 4>& cycle, int size, int k,
            const Vec3& fan_normal, std::array<Triangle, 2>& made) {
  if (size == 3) {
    made[0] = {cycle[0], cycle[1], cycle[2]};
    return Dot(Normal(mesh, made[0]), fan_normal) > 0.0;
  }
  const std::uint32_t a = cycle[k], b = cycle[k + 1], c = cycle[(k + 2) % 4],
                      d = cycle[(k + 3) % 4];
  made[0] = {a, b, c};
  made[1] = {a, c, d};
  const Vec3 n0 = Normal(mesh, made[0]), n1 = Normal(mesh, made[1]);
  return Dot(n0, fan_normal) > 0.0 && Dot(n1, fan_normal) > 0.0 && Dot(n0, n1) > 0.0;
}

// The first-order distance at the point the option adds that lies farthest
// from the ring's edges: its diagonal's midpoint (the one triangle's centroid
// of a three-ring). Enough to choose by; the measurement that follows takes
// every point of the triangles.
double OptionDeviation(const ClippedField& field, const TriangleMesh& mesh,
                       const std::array<Triangle, 2>& made, int count, EvaluationCounts& counts) {
  const Triangle& t = made[0];
  const Vec3 point =
      count == 2 ? (mesh.vertices[t[0]] + mesh.vertices[t[2]]) * 0.5
                 : (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) * (1.0 / 3.0);
  return FirstOrderDistance(field, point, counts);
}

// Picks the ring's triangles: the option of the smaller deviation, or where
// both keep well within the tolerance, that of the larger smallest angle.
bool ChooseTriangles(const ClippedField& field, const TriangleMesh& mesh,
                     const std::array<std::uint32_t, 4>& cycle, double tolerance, Ring& ring,
                     EvaluationCounts& counts) {
  Vec3 fan_normal{0, 0, 0};
  for (int i = 0; i < ring.size; ++i)
    fan_normal = fan_normal + Normal(mesh, mesh.triangles[ring.fan[i]]);
  const int options = ring.size == 4 ? 2 : 1, count = ring.size - 2;
  bool have = false;
  double best_deviation = 0.0, best_sine = 0.0;
  for (int k = 0; k < options; ++k) {
    std::array<Triangle, 2> made;
    if (!Option(mesh, cycle, ring.size, k, fan_normal, made)) continue;
    const double deviation = OptionDeviation(field, mesh, made, count, counts);
    if (!(deviation <= tolerance)) continue;
    double sine = 1.0;
    for (int t = 0; t < count; ++t) sine = std::min(sine, SmallestSine(mesh, made[t]));
    const bool both_within = have && std::max(deviation, best_deviation) <= 0.5 * tolerance;
    const bool better = !have || (both_within ? sine > best_sine : deviation < best_deviation);
    if (better) {
      have = true;
      best_deviation = deviation;
      best_sine = sine;
      ring.made = made;
    }
  }
  return have;
}

// True when the fan lies in one plane to the flatness: the flat faces' pass
// drops such vertices and triangulates whole faces at once.
bool Flat(const TriangleMesh& mesh, const Ring& ring, const std::array<std::uint32_t, 4>& cycle,
          double flatness) {
  Vec3 normal{0, 0, 0};
  for (int i = 0; i < ring.size; ++i) normal = normal + Normal(mesh, mesh.triangles[ring.fan[i]]);
  normal = Normalized(normal);
  const Vec3 center = mesh.vertices[ring.center];
  for (int i = 0; i < ring.size; ++i) {
    if (!(std::fabs(Dot(mesh.vertices[cycle[static_cast<std::size_t>(i)]] - center, normal)) <=
          flatness)) {
      return false;
    }
  }
  return true;
}

std::uint64_t EdgeKey(std::uint32_t a, std::uint32_t b) {
  return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
}

// The rings whose fans may be replaced: a removable vertex with three or
// four triangles around it in one simple cycle, whose chosen triangles keep
// to the first-order tolerance and make no edge the mesh has (nor one
// another ring made before in vertex order).
std::vector<Ring> CandidateRings(const ClippedField& field, double tolerance, double flatness,
                                 int threads, const std::vector<std::uint8_t>& removable,
                                 const TriangleMesh& mesh, EvaluationCounts& counts) {
  const std::size_t vertex_count = mesh.vertices.size();
  std::vector<std::uint32_t> first(vertex_count + 1, 0);
  for (const Triangle& t : mesh.triangles) {
    for (std::uint32_t v : t) ++first[v + 1];
  }
  for (std::size_t v = 0; v < vertex_count; ++v) first[v + 1] += first[v];
  std::vector<std::uint32_t> around(first.back());
  std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    for (std::uint32_t v : mesh.triangles[t]) around[fill[v]++] = static_cast<std::uint32_t>(t);
  }
  std::vector<Ring> slots(vertex_count);
  const int workers = ResolveThreads(threads);
  std::vector<EvaluationCounts> worker_counts(static_cast<std::size_t>(workers));
  ParallelForRuns(static_cast<std::int64_t>(vertex_count), threads,
                  [&](std::int64_t n, int worker) {
                    const std::size_t v = static_cast<std::size_t>(n);
                    const int size = static_cast<int>(first[v + 1] - first[v]);
                    if (v >= removable.size() || removable[v] == 0 || size < 3 || size > 4) return;
                    Ring ring;
                    ring.center = static_cast<std::uint32_t>(v);
                    ring.size = size;
                    std::array<std::uint32_t, 4> cycle;
                    if (!LinkRing(mesh, &around[first[v]], size, ring, cycle)) return;
                    if (Flat(mesh, ring, cycle, flatness)) return;
                    EvaluationCounts& c = worker_counts[static_cast<std::size_t>(worker)];
                    if (ChooseTriangles(field, mesh, cycle, tolerance, ring, c)) {
                      ring.kept = true;
                      slots[v] = ring;
                    }
                  });
  for (const EvaluationCounts& c : worker_counts) counts += c;
  std::vector<std::uint64_t> edges;
  edges.reserve(mesh.triangles.size() * 3);
  for (const Triangle& t : mesh.triangles) {
    for (int c = 0; c < 3; ++c) edges.push_back(EdgeKey(t[c], t[(c + 1) % 3]));
  }
  std::sort(edges.begin(), edges.end());
  std::vector<Ring> rings;
  std::vector<std::uint64_t> diagonals;
  for (const Ring& ring : slots) {
    if (!ring.kept) continue;
    if (ring.size == 4) {
      const std::uint64_t key = EdgeKey(ring.made[0][0], ring.made[0][2]);
      if (std::binary_search(edges.begin(), edges.end(), key)) continue;
      diagonals.push_back(key);
    }
    rings.push_back(ring);
  }
  // Two rings with the same diagonal: the first in vertex order keeps it.
  std::vector<std::uint64_t> sorted = diagonals;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::uint64_t> repeated;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1] && (repeated.empty() || repeated.back() != sorted[i])) {
      repeated.push_back(sorted[i]);
    }
  }
  if (!repeated.empty()) {
    std::vector<std::uint64_t> seen;
    std::vector<Ring> unique;
    for (const Ring& ring : rings) {
      if (ring.size == 4) {
        const std::uint64_t key = EdgeKey(ring.made[0][0], ring.made[0][2]);
        if (std::binary_search(repeated.begin(), repeated.end(), key)) {
          if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
          seen.push_back(key);
        }
      }
      unique.push_back(ring);
    }
    rings = std::move(unique);
  }
  return rings;
}

// The triangles' corners, translated by `origin` (nearer zero, fewer
// rounding errors in the products below).
struct Corners {
  Vec3 p[3];
};

Corners CornersOf(const TriangleMesh& mesh, const Triangle& t, const Vec3& origin) {
  return {
      {mesh.vertices[t[0]] - origin, mesh.vertices[t[1]] - origin, mesh.vertices[t[2]] - origin}};
}

// True when the axis separates the two triangles by more than `margin`
// (a length): their projections' intervals are apart.
bool SeparatedAlong(const Corners& a, const Corners& b, const Vec3& axis, double margin) {
  const double length = Length(axis);
  if (!(length > 0.0)) return false;
  double a_lo = INFINITY, a_hi = -INFINITY, b_lo = INFINITY, b_hi = -INFINITY;
  for (int c = 0; c < 3; ++c) {
    const double pa = Dot(a.p[c], axis), pb = Dot(b.p[c], axis);
    a_lo = std::min(a_lo, pa);
    a_hi = std::max(a_hi, pa);
    b_lo = std::min(b_lo, pb);
    b_hi = std::max(b_hi, pb);
  }
  const double gap = margin * length;
  return b_lo > a_hi + gap || a_lo > b_hi + gap;
}

// Triangles that share no vertex: apart when one of the axes of the
// separating-axis theorem (the normals, the edges' cross products, and the
// edges' normals within each plane for the coplanar case) parts them by
// more than the margin. Any axis that parts them proves them apart; none
// found counts as a crossing.
bool ApartDisjoint(const Corners& a, const Corners& b, double margin) {
  Vec3 ea[3], eb[3];
  for (int c = 0; c < 3; ++c) {
    ea[c] = a.p[(c + 1) % 3] - a.p[c];
    eb[c] = b.p[(c + 1) % 3] - b.p[c];
  }
  const Vec3 na = Cross(ea[0], ea[1]), nb = Cross(eb[0], eb[1]);
  if (SeparatedAlong(a, b, na, margin) || SeparatedAlong(a, b, nb, margin)) return true;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (SeparatedAlong(a, b, Cross(ea[i], eb[j]), margin)) return true;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (SeparatedAlong(a, b, Cross(na, ea[i]), margin)) return true;
    if (SeparatedAlong(a, b, Cross(nb, eb[i]), margin)) return true;
  }
  return false;
}

// The signed distance of x from the plane through p with normal n (unit).
double PlaneDistance(const Vec3& p, const Vec3& n, const Vec3& x) { return Dot(x - p, n); }

// Triangles (v, a1, a2) and (v, b1, b2) sharing the vertex v only: apart
// (but for v) when one's other corners lie strictly on one side of the
// other's plane; or, the planes crossing, when the two meet that line on
// opposite sides of v; or, in one plane, when a line through v and one of
// the corners parts them.
bool ApartAtVertex(const Vec3& v, const Vec3 a[2], const Vec3 b[2], double margin) {
  const Vec3 na = Normalized(Cross(a[0] - v, a[1] - v)), nb = Normalized(Cross(b[0] - v, b[1] - v));
  const double da[2] = {PlaneDistance(v, nb, a[0]), PlaneDistance(v, nb, a[1])};
  const double db[2] = {PlaneDistance(v, na, b[0]), PlaneDistance(v, na, b[1])};
  const auto one_side = [margin](const double d[2]) {
    return (d[0] > margin && d[1] > margin) || (d[0] < -margin && d[1] < -margin);
  };
  if (one_side(da) || one_side(db)) return true;
  const auto straddles = [margin](const double d[2]) {
    return (d[0] > margin && d[1] < -margin) || (d[0] < -margin && d[1] > margin);
  };
  if (straddles(da) && straddles(db)) {
    const Vec3 line = Cross(na, nb);
    const Vec3 pa = a[0] + (a[1] - a[0]) * (da[0] / (da[0] - da[1]));
    const Vec3 pb = b[0] + (b[1] - b[0]) * (db[0] / (db[0] - db[1]));
    const double sa = Dot(pa - v, line), sb = Dot(pb - v, line);
    const double gap = margin * Length(line);
    return (sa > gap && sb < -gap) || (sa < -gap && sb > gap);
  }
  const auto near = [margin](const double d[2]) {
    return std::fabs(d[0]) <= margin && std::fabs(d[1]) <= margin;
  };
  if (!(near(da) && near(db))) return false;
  const Vec3 corners[4] = {a[0], a[1], b[0], b[1]};
  for (int u = 0; u < 4; ++u) {
    const Vec3 along = corners[u] - v;
    const Vec3* same = u < 2 ? a : b;
    const Vec3* other = u < 2 ? b : a;
    const Vec3 rest = same[u % 2 == 0 ? 1 : 0];
    const double scale = Length(along);
    const double s = Dot(Cross(along, rest - v), na) / scale;
    const double o0 = Dot(Cross(along, other[0] - v), na) / scale;
    const double o1 = Dot(Cross(along, other[1] - v), na) / scale;
    if ((s > margin && o0 < -margin && o1 < -margin) ||
        (s < -margin && o0 > margin && o1 > margin)) {
      return true;
    }
  }
  return false;
}

// Triangles (u, w, a) and (u, w, b) sharing the edge uw: apart (but for
// the edge) when either's third corner is off the other's plane, or, in one
// plane, when the third corners lie on opposite sides of the edge.
bool ApartAtEdge(const Vec3& u, const Vec3& w, const Vec3& a, const Vec3& b, double margin) {
  const Vec3 na = Normalized(Cross(w - u, a - u)), nb = Normalized(Cross(w - u, b - u));
  if (std::fabs(PlaneDistance(u, na, b)) > margin) return true;
  if (std::fabs(PlaneDistance(u, nb, a)) > margin) return true;
  const Vec3 side = Normalized(Cross(na, w - u));
  const double sa = Dot(a - u, side), sb = Dot(b - u, side);
  return (sa > margin && sb < -margin) || (sa < -margin && sb > margin);
}

// Whether the two triangles of the mesh may cross other than at the
// vertices they share (true where that cannot be ruled out).
bool MayCross(const TriangleMesh& mesh, const Triangle& s, const Triangle& t, double margin) {
  int shared = 0;
  int in_s[3], in_t[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (s[i] == t[j]) {
        in_s[shared] = i;
        in_t[shared] = j;
        ++shared;
      }
    }
  }
  const auto& p = mesh.vertices;
  if (shared == 0) {
    const Vec3 origin = p[s[0]];
    return !ApartDisjoint(CornersOf(mesh, s, origin), CornersOf(mesh, t, origin), margin);
  }
  if (shared == 1) {
    const Vec3 v = p[s[in_s[0]]];
    const Vec3 a[2] = {p[s[(in_s[0] + 1) % 3]] - v, p[s[(in_s[0] + 2) % 3]] - v};
    const Vec3 b[2] = {p[t[(in_t[0] + 1) % 3]] - v, p[t[(in_t[0] + 2) % 3]] - v};
    return !ApartAtVertex({0, 0, 0}, a, b, margin);
  }
  if (shared == 2) {
    const Vec3 u = p[s[in_s[0]]];
    const int third_s = 3 - in_s[0] - in_s[1], third_t = 3 - in_t[0] - in_t[1];
    return !ApartAtEdge({0, 0, 0}, p[s[in_s[1]]] - u, p[s[third_s]] - u, p[t[third_t]] - u, margin);
  }
  return true;  // the same three vertices twice
}

// The mesh's triangles by the cells of a coarse grid their boxes overlap,
// sorted by cell: what a triangle may cross is among those of its cells.
// Only the cells that the triangles `near` overlap are kept: what is asked
// of the table is always about those (the rings' new triangles, or the fans
// brought back), and a mesh's large flat triangles would otherwise fill it.
class TriangleHash {
  using Entry = std::pair<std::uint64_t, std::uint32_t>;  // a cell and a triangle in it

 public:
  TriangleHash(const TriangleMesh& mesh, const std::vector<Triangle>& triangles,
               const std::vector<Triangle>& near, double cell, int threads)
      : mesh_(mesh), cell_(cell) {
    low_ = {INFINITY, INFINITY, INFINITY};
    for (const Vec3& p : mesh.vertices) {
      for (int a = 0; a < 3; ++a) low_[a] = std::min(low_[a], p[a]);
    }
    std::vector<std::uint64_t> wanted;
    for (const Triangle& t : near) {
      ForCells(t, [&](std::uint64_t key) { wanted.push_back(key); });
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const auto is_wanted = [&](std::uint64_t key) {
      return std::binary_search(wanted.begin(), wanted.end(), key);
    };
    // Filed and sorted by parts on the threads, then merged pairwise: the
    // entries are distinct, so the order is the one a single sort gives.
    constexpr std::size_t kParts = 64;
    std::vector<std::vector<Entry>> parts(kParts);
    const std::size_t count = triangles.size();
    ParallelFor(static_cast<std::int64_t>(kParts), threads, [&](std::int64_t n, int) {
      std::vector<Entry>& part = parts[static_cast<std::size_t>(n)];
      const std::size_t end = count * static_cast<std::size_t>(n + 1) / kParts;
      for (std::size_t t = count * static_cast<std::size_t>(n) / kParts; t < end; ++t) {
        ForCells(triangles[t], [&](std::uint64_t key) {
          if (is_wanted(key)) part.push_back({key, static_cast<std::uint32_t>(t)});
        });
      }
      std::sort(part.begin(), part.end());
    });
    for (std::size_t step = 1; step < kParts; step *= 2) {
      ParallelFor(static_cast<std::int64_t>(kParts / (2 * step)), threads, [&](std::int64_t n, int) {
        std::vector<Entry>& a = parts[2 * step * static_cast<std::size_t>(n)];
        std::vector<Entry>& b = parts[2 * step * static_cast<std::size_t>(n) + step];
        std::vector<Entry> both(a.size() + b.size());
        std::merge(a.begin(), a.end(), b.begin(), b.end(), both.begin());
        a = std::move(both);
        b = {};
      });
    }
    entries_ = std::move(parts[0]);
    for (std::size_t n = 0; n < entries_.size(); ++n) {
      if (n == 0 || entries_[n].first != entries_[n - 1].first) {
        keys_.push_back(entries_[n].first);
        starts_.push_back(n);
      }
    }
    starts_.push_back(entries_.size());
  }

  // Calls visit(t) for every triangle sharing a cell with the triangle
  // (a cell of one of the triangles `near`).
  template <class Visit>
  void ForNear(const Triangle& triangle, const Visit& visit) const {
    ForCells(triangle, [&](std::uint64_t key) {
      const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
      if (at == keys_.end() || *at != key) return;
      const std::size_t n = static_cast<std::size_t>(at - keys_.begin());
      for (std::size_t e = starts_[n]; e < starts_[n + 1]; ++e) visit(entries_[e].second);
    });
  }

 private:
  // The cells of the triangle's box, widened by a cell's hundredth (the
  // crossing test's margin is far below it).
  void Cells(const Triangle& t, std::array<std::int64_t, 3>& lo,
             std::array<std::int64_t, 3>& hi) const {
    for (int a = 0; a < 3; ++a) {
      double min = INFINITY, max = -INFINITY;
      for (std::uint32_t v : t) {
        min = std::min(min, mesh_.vertices[v][a]);
        max = std::max(max, mesh_.vertices[v][a]);
      }
      lo[a] = static_cast<std::int64_t>(std::floor((min - low_[a]) / cell_ - 0.01));
      hi[a] = static_cast<std::int64_t>(std::floor((max - low_[a]) / cell_ + 0.01));
    }
  }
  // Calls take(key) for each cell of the triangle's box.
  template <class Take>
  void ForCells(const Triangle& triangle, const Take& take) const {
    std::array<std::int64_t, 3> lo, hi;
    Cells(triangle, lo, hi);
    for (std::int64_t i = lo[0]; i <= hi[0]; ++i) {
      for (std::int64_t j = lo[1]; j <= hi[1]; ++j) {
        for (std::int64_t k = lo[2]; k <= hi[2]; ++k) take(Key(i, j, k));
      }
    }
  }
  static std::uint64_t Key(std::int64_t i, std::int64_t j, std::int64_t k) {
    const auto bits = [](std::int64_t n) { return static_cast<std::uint64_t>(n + 1) & 0x1FFFFF; };
    return (bits(i) << 42) | (bits(j) << 21) | bits(k);
  }

  const TriangleMesh& mesh_;
  double cell_;
  Vec3 low_;
  std::vector<Entry> entries_;
  std::vector<std::uint64_t> keys_;  // the cells with triangles, ascending
  std::vector<std::size_t> starts_;  // where each cell's entries start
};

// The triangle's box.
struct Box {
  Vec3 low, high;
};

Box BoxOf(const TriangleMesh& mesh, const Triangle& t) {
  Box box{mesh.vertices[t[0]], mesh.vertices[t[0]]};
  for (int c = 1; c < 3; ++c) {
    for (int a = 0; a < 3; ++a) {
      box.low[a] = std::min(box.low[a], mesh.vertices[t[c]][a]);
      box.high[a] = std::max(box.high[a], mesh.vertices[t[c]][a]);
    }
  }
  return box;
}

bool BoxesApart(const Box& a, const Box& b, double margin) {
  for (int axis = 0; axis < 3; ++axis) {
    if (a.high[axis] + margin < b.low[axis] || b.high[axis] + margin < a.low[axis]) return true;
  }
  return false;
}

// The mesh's triangles with the rings kept replaced: the others in order,
// then the rings' own; `owner` says which ring made each (−1: none).
std::vector<Triangle> Replaced(const TriangleMesh& mesh, const std::vector<Ring>& rings,
                               std::vector<std::int32_t>& owner) {
  std::vector<std::uint8_t> gone(mesh.triangles.size(), 0);
  for (const Ring& ring : rings) {
    if (!ring.kept) continue;
    for (int i = 0; i < ring.size; ++i) gone[ring.fan[i]] = 1;
  }
  std::vector<Triangle> triangles;
  owner.clear();
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    if (gone[t]) continue;
    triangles.push_back(mesh.triangles[t]);
    owner.push_back(-1);
  }
  for (std::size_t r = 0; r < rings.size(); ++r) {
    if (!rings[r].kept) continue;
    for (int i = 0; i < rings[r].size - 2; ++i) {
      triangles.push_back(rings[r].made[static_cast<std::size_t>(i)]);
      owner.push_back(static_cast<std::int32_t>(r));
    }
  }
  return triangles;
}

// Reverts, round by round, every ring whose triangles may cross another
// triangle of the mesh; a round's verdicts depend on the mesh alone. After
// the first round only the rings near those reverted are tested again: the
// others' surroundings are as they were.
std::size_t RevertCrossing(const TriangleMesh& mesh, double cell_size, int threads,
                           std::vector<Ring>& rings) {
  double extent = 0.0;
  for (const Vec3& p : mesh.vertices) {
    extent = std::max({extent, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  // Far above the rounding of the products (relative 1e-16 of the
  // coordinates), far below any gap the contouring leaves.
  const double margin = 1e-9 * cell_size + 1e-13 * extent;
  std::vector<std::uint8_t> test(rings.size(), 0);
  for (std::size_t r = 0; r < rings.size(); ++r) test[r] = rings[r].kept ? 1 : 0;
  std::size_t reverted = 0;
  for (;;) {
    std::vector<std::int32_t> owner;
    const std::vector<Triangle> triangles = Replaced(mesh, rings, owner);
    std::vector<std::uint32_t> made;
    std::vector<Triangle> made_triangles;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
      if (owner[t] >= 0 && test[static_cast<std::size_t>(owner[t])]) {
        made.push_back(static_cast<std::uint32_t>(t));
        made_triangles.push_back(triangles[t]);
      }
    }
    const TriangleHash hash(mesh, triangles, made_triangles, 4.0 * cell_size, threads);
    std::vector<Box> boxes(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) boxes[t] = BoxOf(mesh, triangles[t]);
    std::vector<std::uint8_t> hit(made.size(), 0);  // one writer each
    ParallelForRuns(static_cast<std::int64_t>(made.size()), threads, [&](std::int64_t n, int) {
      const std::uint32_t t = made[static_cast<std::size_t>(n)];
      const std::int32_t r = owner[t];
      const Box& box = boxes[t];
      bool found = false;
      hash.ForNear(triangles[t], [&](std::uint32_t other) {
        if (found || owner[other] == r) return;
        if (BoxesApart(box, boxes[other], margin)) return;
        found = MayCross(mesh, triangles[t], triangles[other], margin);
      });
      hit[static_cast<std::size_t>(n)] = found ? 1 : 0;
    });
    std::vector<std::uint8_t> crossing(rings.size(), 0);
    for (std::size_t n = 0; n < made.size(); ++n) {
      if (hit[n]) crossing[static_cast<std::size_t>(owner[made[n]])] = 1;
    }
    std::vector<std::size_t> round;
    for (std::size_t r = 0; r < rings.size(); ++r) {
      if (crossing[r]) round.push_back(r);
    }
    if (round.empty()) return reverted;
    reverted += round.size();
    for (std::size_t r : round) rings[r].kept = false;
    // The next round tests the rings whose triangles share a cell with the
    // fans brought back.
    std::fill(test.begin(), test.end(), 0);
    std::vector<Triangle> fans;
    for (std::size_t r : round) {
      for (int i = 0; i < rings[r].size; ++i) {
        fans.push_back(mesh.triangles[rings[r].fan[static_cast<std::size_t>(i)]]);
      }
    }
    const TriangleHash next(mesh, Replaced(mesh, rings, owner), fans, 4.0 * cell_size, threads);
    for (std::size_t r : round) {
      for (int i = 0; i < rings[r].size; ++i) {
        next.ForNear(mesh.triangles[rings[r].fan[static_cast<std::size_t>(i)]],
                     [&](std::uint32_t other) {
                       if (owner[other] >= 0) test[static_cast<std::size_t>(owner[other])] = 1;
                     });
      }
    }
  }
}

// The triangles with the vertices they use, in the order first used: the
// vertices measured are then only theirs.
TriangleMesh Part(const std::vector<Vec3>& vertices, const std::vector<Triangle>& triangles) {
  TriangleMesh part;
  std::vector<std::uint32_t> index(vertices.size(), UINT32_MAX);
  for (Triangle t : triangles) {
    for (std::uint32_t& v : t) {
      if (index[v] == UINT32_MAX) {
        index[v] = static_cast<std::uint32_t>(part.vertices.size());
        part.vertices.push_back(vertices[v]);
      }
      v = index[v];
    }
    part.triangles.push_back(t);
  }
  return part;
}

}  // namespace

DiagonalSplit SplitRingsByDiagonals(const ClippedField& field, double cell_size, double tolerance,
                                    int threads, const std::vector<std::uint8_t>& removable,
                                    TriangleMesh& mesh) {
  DiagonalSplit split;
  split.first_made = mesh.triangles.size();
  EvaluationCounts counts;
  std::vector<Ring> rings =
      CandidateRings(field, tolerance, kFlatness * cell_size, threads, removable, mesh, counts);
  if (rings.empty()) return split;
  // The tolerance, as the whole mesh is measured: a ring any of whose
  // triangles misses it stays a fan.
  {
    std::vector<Triangle> made;
    std::vector<std::size_t> ring_of;
    for (std::size_t r = 0; r < rings.size(); ++r) {
      for (int i = 0; i < rings[r].size - 2; ++i) {
        made.push_back(rings[r].made[static_cast<std::size_t>(i)]);
        ring_of.push_back(r);
      }
    }
    const MeshError first =
        MeasureMeshError(field, cell_size, tolerance, threads, Part(mesh.vertices, made));
    counts += first.counts;
    for (std::uint32_t t : first.missed_triangles) {
      if (rings[ring_of[t]].kept) {
        rings[ring_of[t]].kept = false;
        ++split.past_tolerance;
      }
    }
  }
  split.intersecting = RevertCrossing(mesh, cell_size, threads, rings);
  std::vector<std::int32_t> owner;
  std::vector<Triangle> triangles = Replaced(mesh, rings, owner);
  for (const Ring& ring : rings) split.replaced += ring.kept ? 1 : 0;
  if (split.replaced == 0) {
    split.made.counts = counts;
    return split;
  }
  // Drop the vertices removed; the others keep their order.
  std::vector<std::uint8_t> dropped(mesh.vertices.size(), 0);
  for (const Ring& ring : rings) dropped[ring.center] = ring.kept ? 1 : 0;
  std::vector<std::uint32_t> index(mesh.vertices.size());
  std::uint32_t next = 0;
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
    index[v] = next;
    if (dropped[v]) continue;
    mesh.vertices[next] = mesh.vertices[v];
    if (!mesh.normals.empty()) mesh.normals[next] = mesh.normals[v];
    ++next;
  }
  mesh.vertices.resize(next);
  if (!mesh.normals.empty()) mesh.normals.resize(next);
  for (Triangle& t : triangles) {
    for (std::uint32_t& v : t) v = index[v];
  }
  std::size_t first_made = 0;
  while (first_made < owner.size() && owner[first_made] < 0) ++first_made;
  mesh.triangles = std::move(triangles);
  split.first_made = first_made;
  const std::vector<Triangle> made(mesh.triangles.begin() + static_cast<std::ptrdiff_t>(first_made),
                                   mesh.triangles.end());
  split.made = MeasureMeshError(field, cell_size, tolerance, threads, Part(mesh.vertices, made));
  split.made.counts += counts;
  return split;
}

}  // namespace zembra::toolkit::mesh
