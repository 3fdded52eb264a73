#include "toolkit/mesh/mesh_refinement.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "toolkit/core/inside.h"
#include "toolkit/core/parallel.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/mesh/vertex_placement.h"

namespace zembra::toolkit::mesh {

namespace {

// Points per batch of values and gradients: one thread's piece of work.
constexpr std::int64_t kBatch = 2048;
// Even samples along a new vertex's line, each way, and bisections of the
// bracket found: to about 2⁻³⁰ of its reach.
constexpr int kScanSteps = 8;
constexpr int kBisections = 30;
// A point measured past this share of the tolerance to first order is searched.
constexpr double kSearchedShare = 0.5;

using Triangle = std::array<std::uint32_t, 3>;

// The mesh's edges, each once, from the triangle that runs it from the
// lower vertex index to the higher (a closed oriented mesh runs every edge
// once each way), in triangle order; and each triangle's three edges.
struct EdgeTable {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;
  std::vector<std::array<std::uint32_t, 3>> of_triangle;  // edge k from corner k to k + 1

  explicit EdgeTable(const TriangleMesh& mesh) {
    of_triangle.resize(mesh.triangles.size());
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = mesh.triangles[t][k], b = mesh.triangles[t][(k + 1) % 3];
        if (a > b) continue;
        of_triangle[t][k] = static_cast<std::uint32_t>(ends.size());
        sorted.push_back({Key(a, b), static_cast<std::uint32_t>(ends.size())});
        ends.push_back({a, b});
      }
    }
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = mesh.triangles[t][k], b = mesh.triangles[t][(k + 1) % 3];
        if (a < b) continue;
        const auto at = std::lower_bound(sorted.begin(), sorted.end(),
                                         std::pair<std::uint64_t, std::uint32_t>{Key(b, a), 0});
        of_triangle[t][k] = at->second;
      }
    }
  }

  static std::uint64_t Key(std::uint32_t low, std::uint32_t high) {
    return (static_cast<std::uint64_t>(low) << 32) | high;
  }
};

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

Vec3 Centroid(const TriangleMesh& mesh, const Triangle& t) {
  return (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) * (1.0 / 3.0);
}

Vec3 Midpoint(const TriangleMesh& mesh, const std::pair<std::uint32_t, std::uint32_t>& edge) {
  return 0.5 * (mesh.vertices[edge.first] + mesh.vertices[edge.second]);
}

// The points' values, batch by batch on the threads.
std::vector<double> Values(const ClippedField& field, const std::vector<Vec3>& points, int threads,
                           EvaluationCounts& counts) {
  std::vector<double> out(points.size());
  const std::int64_t batches = (static_cast<std::int64_t>(points.size()) + kBatch - 1) / kBatch;
  std::vector<EvaluationCounts> batch_counts(static_cast<std::size_t>(batches));
  ParallelFor(batches, threads, [&](std::int64_t b, int) {
    const std::size_t first = static_cast<std::size_t>(b * kBatch);
    const std::size_t n = std::min<std::size_t>(kBatch, points.size() - first);
    std::vector<double> x(n), y(n), z(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = points[first + i][0], y[i] = points[first + i][1], z[i] = points[first + i][2];
    }
    field.Values(x.data(), y.data(), z.data(), n, out.data() + first,
                 batch_counts[static_cast<std::size_t>(b)]);
  });
  for (const EvaluationCounts& c : batch_counts) counts += c;
  return out;
}

// A new vertex's line: from its edge's midpoint along the mean of its two
// triangles' normals, out to `reach` either way. Along it the vertex moves
// across the triangles' planes rather than within them, so their children
// keep their turn.
struct NormalLine {
  Vec3 from, along;
  double reach;
};

// Where each line meets the surface nearest its start: even samples out to
// its reach both ways, then bisection of the nearest bracket, every line's
// samples in one batch per step; the start where no sample changes sign.
std::vector<Vec3> AlongNormals(const ClippedField& field, const std::vector<NormalLine>& lines,
                               int threads, EvaluationCounts& counts) {
  std::vector<Vec3> points;
  points.reserve(lines.size() * (2 * kScanSteps + 1));
  for (const NormalLine& line : lines) {
    points.push_back(line.from);
    for (int k = 1; k <= kScanSteps; ++k) {
      const double t = line.reach * k / kScanSteps;
      points.push_back(line.from + line.along * t);
      points.push_back(line.from - line.along * t);
    }
  }
  const std::vector<double> values = Values(field, points, threads, counts);
  // Each line's bracket [near, far] in t, `near` on the start's side; NaN for none.
  std::vector<double> near(lines.size(), 0.0), far(lines.size(), NAN);
  std::vector<std::uint8_t> start_inside(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const double* v = values.data() + l * (2 * kScanSteps + 1);
    start_inside[l] = IsInside(v[0]);
    double previous[2] = {0.0, 0.0};
    for (int k = 1; k <= kScanSteps && std::isnan(far[l]); ++k) {
      for (int side = 0; side < 2 && std::isnan(far[l]); ++side) {
        const double t = (side == 0 ? 1.0 : -1.0) * lines[l].reach * k / kScanSteps;
        if (IsInside(v[2 * k - 1 + side]) != (start_inside[l] != 0)) {
          near[l] = previous[side], far[l] = t;
        }
        previous[side] = t;
      }
    }
  }
  std::vector<std::size_t> bracketed;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (!std::isnan(far[l])) bracketed.push_back(l);
  }
  for (int step = 0; step < kBisections && !bracketed.empty(); ++step) {
    points.clear();
    for (const std::size_t l : bracketed) {
      points.push_back(lines[l].from + lines[l].along * (0.5 * (near[l] + far[l])));
    }
    const std::vector<double> middle = Values(field, points, threads, counts);
    for (std::size_t q = 0; q < bracketed.size(); ++q) {
      const std::size_t l = bracketed[q];
      const double t = 0.5 * (near[l] + far[l]);
      (IsInside(middle[q]) == (start_inside[l] != 0) ? near[l] : far[l]) = t;
    }
  }
  std::vector<Vec3> found(lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    found[l] = std::isnan(far[l]) ? lines[l].from
                                  : lines[l].from + lines[l].along * (0.5 * (near[l] + far[l]));
  }
  return found;
}

// The children of triangle t, whose edges `split` says are halved at
// `middle` (the new vertex of edge k, from corner k to k + 1), in order.
int Children(const TriangleMesh& mesh, const Triangle& t, const bool (&split)[3],
             const std::uint32_t (&middle)[3], Triangle* out) {
  const int count = int(split[0]) + int(split[1]) + int(split[2]);
  if (count == 0) {
    out[0] = t;
    return 1;
  }
  if (count == 3) {
    out[0] = {t[0], middle[0], middle[2]};
    out[1] = {middle[0], t[1], middle[1]};
    out[2] = {middle[2], middle[1], t[2]};
    out[3] = {middle[0], middle[1], middle[2]};
    return 4;
  }
  // Rotated so that the first split edge is edge 0 (from corner r).
  int r = 0;
  if (count == 1) {
    while (!split[r]) ++r;
    const std::uint32_t a = t[r], b = t[(r + 1) % 3], c = t[(r + 2) % 3], m = middle[r];
    out[0] = {a, m, c};
    out[1] = {m, b, c};
    return 2;
  }
  while (split[r]) ++r;  // the edge left whole is edge r: the others are r + 1 and r + 2
  const std::uint32_t a = t[(r + 1) % 3], b = t[(r + 2) % 3], c = t[r];
  const std::uint32_t m1 = middle[(r + 1) % 3], m2 = middle[(r + 2) % 3];
  // Triangle (a, b, c) with edges a-b and b-c halved at m1 and m2: the
  // corner triangle at b, and the quad (a, m1, m2, c) cut along its
  // shorter diagonal.
  out[0] = {m1, b, m2};
  const double am2 = Length(mesh.vertices[a] - mesh.vertices[m2]);
  const double m1c = Length(mesh.vertices[m1] - mesh.vertices[c]);
  if (am2 <= m1c) {
    out[1] = {a, m1, m2};
    out[2] = {a, m2, c};
  } else {
    out[1] = {a, m1, c};
    out[2] = {m1, m2, c};
  }
  return 3;
}

Vec3 Normal(const TriangleMesh& mesh, const Triangle& t) {
  return Cross(mesh.vertices[t[1]] - mesh.vertices[t[0]], mesh.vertices[t[2]] - mesh.vertices[t[0]]);
}

// Each marked edge's new vertex: its midpoint moved onto the surface along
// its triangles' mean normal or, where that line meets none within the
// edge's length, along the gradient; the midpoint itself where neither does.
std::vector<Vec3> NewVertices(const ClippedField& field, const EdgeTable& edges,
                              const std::vector<std::uint8_t>& marked, const TriangleMesh& mesh,
                              int threads, EvaluationCounts& counts, std::vector<Vec3>& midpoints) {
  std::vector<Vec3> normal_sum(edges.ends.size(), Vec3{0, 0, 0});
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const Vec3 n = Normalized(Normal(mesh, mesh.triangles[t]));
    for (const std::uint32_t e : edges.of_triangle[t]) {
      if (marked[e]) normal_sum[e] = normal_sum[e] + n;
    }
  }
  std::vector<NormalLine> lines;
  midpoints.clear();
  for (std::size_t e = 0; e < edges.ends.size(); ++e) {
    if (!marked[e]) continue;
    midpoints.push_back(Midpoint(mesh, edges.ends[e]));
    // A chord's midpoint lies within half its length of its ends on the
    // surface, and across a sharp crease farther along a line.
    const double length =
        Length(mesh.vertices[edges.ends[e].first] - mesh.vertices[edges.ends[e].second]);
    lines.push_back({midpoints.back(), Normalized(normal_sum[e]), length});
  }
  std::vector<Vec3> moved = AlongNormals(field, lines, threads, counts);
  std::vector<std::size_t> missed;
  std::vector<Vec3> from;
  for (std::size_t m = 0; m < moved.size(); ++m) {
    if (moved[m] == midpoints[m]) missed.push_back(m), from.push_back(midpoints[m]);
  }
  const std::vector<Dual> at = Evaluate(field, from, threads, counts);
  std::vector<NormalLine> gradient_lines;
  for (std::size_t q = 0; q < missed.size(); ++q) {
    gradient_lines.push_back(
        {from[q], Normalized(Vec3{at[q].dx, at[q].dy, at[q].dz}), lines[missed[q]].reach});
  }
  const std::vector<Vec3> along_gradient = AlongNormals(field, gradient_lines, threads, counts);
  for (std::size_t q = 0; q < missed.size(); ++q) moved[missed[q]] = along_gradient[q];
  return moved;
}

// One level: the marked edges halved at their new vertices. An edge whose
// vertex found no surface, or turns a child triangle against its parent,
// stays whole (a split there would only add a vertex off the surface, or a
// fold); the others' children are checked again until none turns, each
// round only keeping more edges whole. False when no edge is split.
bool SplitEdges(const ClippedField& field, const EdgeTable& edges, std::vector<std::uint8_t> split,
                int threads, EvaluationCounts& counts, TriangleMesh& mesh) {
  std::vector<Vec3> midpoints;
  const std::vector<Vec3> moved =
      NewVertices(field, edges, split, mesh, threads, counts, midpoints);
  const std::uint32_t first_new = static_cast<std::uint32_t>(mesh.vertices.size());
  std::vector<std::uint32_t> vertex_of(edges.ends.size(), 0), edge_of;
  for (std::size_t e = 0; e < edges.ends.size(); ++e) {
    if (!split[e]) continue;
    const std::size_t m = edge_of.size();
    vertex_of[e] = first_new + static_cast<std::uint32_t>(m);
    edge_of.push_back(static_cast<std::uint32_t>(e));
    if (moved[m] == midpoints[m]) split[e] = 0;
  }
  mesh.vertices.insert(mesh.vertices.end(), moved.begin(), moved.end());
  const std::vector<Triangle> parents = std::move(mesh.triangles);
  std::vector<Triangle> children;
  for (bool turned = true; turned;) {
    turned = false;
    children.clear();
    for (std::size_t t = 0; t < parents.size(); ++t) {
      bool halved[3];
      std::uint32_t middle[3];
      for (int k = 0; k < 3; ++k) {
        halved[k] = split[edges.of_triangle[t][k]] != 0;
        middle[k] = vertex_of[edges.of_triangle[t][k]];
      }
      Triangle out[4];
      const int count = Children(mesh, parents[t], halved, middle, out);
      const Vec3 normal = Normal(mesh, parents[t]);
      for (int c = 0; c < count; ++c) {
        if (Dot(Normal(mesh, out[c]), normal) > 0.0) continue;
        for (const std::uint32_t v : out[c]) {
          if (v >= first_new) split[edge_of[v - first_new]] = 0, turned = true;
        }
      }
      children.insert(children.end(), out, out + count);
    }
  }
  // The new vertices of the edges left whole are dropped.
  std::vector<std::uint32_t> renumbered(edge_of.size(), 0);
  std::uint32_t kept = first_new;
  for (std::size_t m = 0; m < edge_of.size(); ++m) {
    if (!split[edge_of[m]]) continue;
    renumbered[m] = kept;
    mesh.vertices[kept++] = mesh.vertices[first_new + m];
  }
  mesh.vertices.resize(kept);
  for (Triangle& t : children) {
    for (std::uint32_t& v : t) {
      if (v >= first_new) v = renumbered[v - first_new];
    }
  }
  mesh.triangles = std::move(children);
  return kept > first_new;
}

// The marks of one level: every edge whose midpoint, and every edge of a
// triangle whose centroid, lies past the tolerance; false when none does.
bool MarkEdges(const EdgeTable& edges, const std::vector<double>& distances, double tolerance,
               std::vector<std::uint8_t>& marked) {
  marked.assign(edges.ends.size(), 0);
  bool any = false;
  for (std::size_t e = 0; e < edges.ends.size(); ++e) {
    if (distances[e] > tolerance) marked[e] = 1, any = true;
  }
  for (std::size_t t = 0; t < edges.of_triangle.size(); ++t) {
    if (!(distances[edges.ends.size() + t] > tolerance)) continue;
    for (const std::uint32_t e : edges.of_triangle[t]) marked[e] = 1;
    any = true;
  }
  return any;
}

}  // namespace

RefinementReport RefineToTolerance(const ClippedField& field, double cell_size, double tolerance,
                                   int threads, TriangleMesh& mesh) {
  RefinementReport report;
  if (!field.HasEnclosures()) return report;
  std::vector<Vec3> points;
  std::vector<double> distances;
  for (int level = 0;; ++level) {
    const EdgeTable edges(mesh);
    points.clear();
    points.reserve(edges.ends.size() + mesh.triangles.size() + mesh.vertices.size());
    for (const auto& edge : edges.ends) points.push_back(Midpoint(mesh, edge));
    for (const Triangle& t : mesh.triangles) points.push_back(Centroid(mesh, t));
    distances = Distances(field, cell_size, tolerance, points, threads, report.counts);
    std::vector<std::uint8_t> marked;
    if (level == kRefinementLevels || !MarkEdges(edges, distances, tolerance, marked)) break;
    if (!SplitEdges(field, edges, marked, threads, report.counts, mesh)) break;
    report.levels = level + 1;
  }
  const std::vector<double> at_vertices =
      Distances(field, cell_size, tolerance, mesh.vertices, threads, report.counts);
  points.insert(points.end(), mesh.vertices.begin(), mesh.vertices.end());
  distances.insert(distances.end(), at_vertices.begin(), at_vertices.end());
  for (std::size_t p = 0; p < points.size(); ++p) {
    if (distances[p] > tolerance) ++report.past_tolerance;
    if (distances[p] > report.max_error) report.max_error = distances[p], report.worst_at = points[p];
  }
  return report;
}

}  // namespace zembra::toolkit::mesh
