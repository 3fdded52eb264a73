#include "mesh/mesher.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/parallel_for.h"
#include "common/usage_error.h"
#include "mesh/cell_topology.h"
#include "mesh/qef.h"

namespace zembra::tool::mesh {

namespace {

constexpr int kBrick = 16;              // brick edge, in cells: the unit of parallel work
constexpr double kClampInset = 1e-3;    // vertices keep this fraction of a cell from its faces
constexpr double kRootTolerance = 2e-3; // crossing search stops at this fraction of an edge
constexpr int kRootIterations = 12;
constexpr double kDifferenceStep = 1e-3;  // gradient differences, as a fraction of a cell
constexpr double kFlatQuad = 0.01;        // quads flatter than this (in cells) need no test
constexpr int kMaxCoordinate = 1 << 21;   // cell indices per axis that a key can hold
constexpr std::uint8_t kNoSheet = 0xF;

using Key = std::uint64_t;

Key CellKey(std::int64_t i, std::int64_t j, std::int64_t k) {
  return static_cast<Key>(i) | (static_cast<Key>(j) << 21) | (static_cast<Key>(k) << 42);
}

bool Inside(double value) { return value < 0.0; }

constexpr std::uint8_t kQueued = 2;  // a corner value wanted in the next batch



// A cell that the surface crosses, as the quad pass needs it.
struct CellRecord {
  Key key;
  std::uint64_t sheet_of_edge;  // four bits per edge, kNoSheet where not crossed
  std::uint32_t first_vertex;   // in its brick's vertex list
  std::uint8_t corner_mask;

  int Sheet(int edge) const { return static_cast<int>((sheet_of_edge >> (4 * edge)) & 0xF); }
};

struct BrickResult {
  std::array<std::int64_t, 3> brick = {0, 0, 0};
  std::vector<CellRecord> cells;  // ascending keys
  std::vector<Vec3> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  EvaluationCounts counts;
  std::uint64_t cells_visited = 0;
  std::uint32_t vertex_offset = 0;
};

// One crossed edge: the bracket of its root search, then its Hermite sample.
struct EdgeCrossing {
  Vec3 start;         // the edge's lower end
  int axis;
  double a, b;        // the bracket, in edge lengths from the start
  double fa, fb;      // the values there
  double t;           // the current estimate
  double value_change;
  int kept_side;
  bool searching;
  Vec3 point;         // the crossing
  Vec3 normal;        // the unit outward normal there
  bool has_normal;
};

// A cell the surface crosses, waiting for its edges' crossings.
struct PendingCell {
  int i, j, k;
  unsigned mask;
  CellComponents components;
};

// Per-thread working memory for one brick, reused from brick to brick.
struct Scratch {
  static constexpr int kSpan = kBrick + 3;  // points from −1 to kBrick + 1
  std::vector<double> values = std::vector<double>(kSpan * kSpan * kSpan);
  std::vector<std::uint8_t> known = std::vector<std::uint8_t>(kSpan * kSpan * kSpan);
  std::vector<std::uint8_t> candidate = std::vector<std::uint8_t>(kBrick * kBrick * kBrick);
  static constexpr int kEdgeSpan = kBrick + 1;
  std::vector<std::int32_t> edge_slot = std::vector<std::int32_t>(kEdgeSpan * kEdgeSpan * kEdgeSpan * 3);
  std::vector<EdgeCrossing> edges;
  std::vector<PendingCell> cells;
  std::vector<double> xs, ys, zs, out;
  std::vector<int> pending;
  std::vector<std::int32_t> cell_index = std::vector<std::int32_t>(kBrick * kBrick * kBrick);
};

class BrickMesher {
 public:
  BrickMesher(const ClippedField& field, const Grid& grid, int prune_block, Scratch& scratch,
              BrickResult& result)
      : field_(field), grid_(grid), prune_block_(prune_block), s_(scratch), r_(result) {
    for (int a = 0; a < 3; ++a) {
      lo_[a] = result.brick[a] * kBrick;
      size_[a] = static_cast<int>(std::min<std::int64_t>(kBrick, grid.cells[a] - lo_[a]));
    }
  }

  void Run() {
    std::fill(s_.known.begin(), s_.known.end(), 0);
    std::fill(s_.candidate.begin(), s_.candidate.end(), 0);
    std::fill(s_.edge_slot.begin(), s_.edge_slot.end(), -1);
    s_.edges.clear();
    s_.cells.clear();
    if (field_.HasEnclosures()) {
      MarkCandidates({0, 0, 0}, kBrick);
    } else {
      MarkBlock({0, 0, 0}, size_);
      r_.cells_visited += static_cast<std::uint64_t>(size_[0]) * size_[1] * size_[2];
    }
    SampleCandidateCorners();
    for (int k = 0; k < size_[2]; ++k) {
      for (int j = 0; j < size_[1]; ++j) {
        for (int i = 0; i < size_[0]; ++i) {
          if (s_.candidate[(k * kBrick + j) * kBrick + i]) FindSheets(i, j, k);
        }
      }
    }
    SearchCrossings();
    FindNormals();
    for (const PendingCell& cell : s_.cells) PlaceVertices(cell);
  }

 private:
  static int PointIndex(int i, int j, int k) {
    return ((k + 1) * Scratch::kSpan + (j + 1)) * Scratch::kSpan + (i + 1);
  }

  Vec3 PointAt(int i, int j, int k) const {
    return {grid_.Coordinate(0, lo_[0] + i), grid_.Coordinate(1, lo_[1] + j),
            grid_.Coordinate(2, lo_[2] + k)};
  }

  double CornerValue(int i, int j, int k) {
    const int index = PointIndex(i, j, k);
    if (!s_.known[index]) {
      s_.values[index] = field_.Value(PointAt(i, j, k), r_.counts);
      s_.known[index] = 1;
    }
    return s_.values[index];
  }

  // The mask of a candidate cell, whose corners are all sampled: no branch
  // on the signs, which are as good as random.
  unsigned SampledMask(int i, int j, int k) const {
    constexpr int S = Scratch::kSpan;
    constexpr int kOffsets[8] = {0, 1, S, S + 1, S * S, S * S + 1, S * S + S, S * S + S + 1};
    const double* base = &s_.values[PointIndex(i, j, k)];
    unsigned mask = 0;
    for (int c = 0; c < 8; ++c) mask |= static_cast<unsigned>(base[kOffsets[c]] < 0.0) << c;
    return mask;
  }

  unsigned CornerMask(int i, int j, int k) {
    unsigned mask = 0;
    for (int c = 0; c < 8; ++c) {
      if (Inside(CornerValue(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1)))) mask |= 1u << c;
    }
    return mask;
  }

  // Marks the block's cells as candidates and its points as wanted.
  void MarkBlock(std::array<int, 3> at, std::array<int, 3> end) {
    for (int k = at[2]; k < end[2]; ++k) {
      for (int j = at[1]; j < end[1]; ++j) {
        std::fill_n(&s_.candidate[(k * kBrick + j) * kBrick + at[0]], end[0] - at[0], 1);
      }
    }
    for (int k = at[2]; k <= end[2]; ++k) {
      for (int j = at[1]; j <= end[1]; ++j) {
        std::fill_n(&s_.known[PointIndex(at[0], j, k)], end[0] - at[0] + 1, kQueued);
      }
    }
  }

  // Interval pruning inside the brick: a block whose enclosure excludes zero
  // holds no surface; the others split down to single cells.
  void MarkCandidates(std::array<int, 3> at, int span) {
    std::array<int, 3> end;
    for (int a = 0; a < 3; ++a) {
      end[a] = std::min(at[a] + span, size_[a]);
      if (end[a] <= at[a]) return;
    }
    ++r_.cells_visited;
    const Vec3 low = PointAt(at[0], at[1], at[2]);
    const Vec3 high = PointAt(end[0], end[1], end[2]);
    const Interval range = field_.Enclose(low, high, r_.counts);
    if (range.AllPositive() || range.AllNegative()) return;
    if (span <= prune_block_) {
      MarkBlock(at, end);
      return;
    }
    const int half = span / 2;
    for (int child = 0; child < 8; ++child) {
      MarkCandidates({at[0] + (child & 1) * half, at[1] + ((child >> 1) & 1) * half,
                      at[2] + ((child >> 2) & 1) * half},
                     half);
    }
  }

  // All corners of the candidate cells in one call, so that a batch
  // evaluator sees long runs.
  void SampleCandidateCorners() {
    s_.pending.clear();
    for (int index = 0; index < static_cast<int>(s_.known.size()); ++index) {
      if (s_.known[index] == kQueued) s_.pending.push_back(index);
    }
    const std::size_t n = s_.pending.size();
    s_.xs.resize(n), s_.ys.resize(n), s_.zs.resize(n), s_.out.resize(n);
    for (std::size_t p = 0; p < n; ++p) {
      const int index = s_.pending[p];
      const int i = index % Scratch::kSpan - 1;
      const int j = (index / Scratch::kSpan) % Scratch::kSpan - 1;
      const int k = index / (Scratch::kSpan * Scratch::kSpan) - 1;
      const Vec3 point = PointAt(i, j, k);
      s_.xs[p] = point[0], s_.ys[p] = point[1], s_.zs[p] = point[2];
    }
    field_.Values(s_.xs.data(), s_.ys.data(), s_.zs.data(), n, s_.out.data(), r_.counts);
    for (std::size_t p = 0; p < n; ++p) {
      s_.values[s_.pending[p]] = s_.out[p];
      s_.known[s_.pending[p]] = 1;
    }
  }

  static int EdgeSlot(int i, int j, int k, int axis) {
    return ((k * Scratch::kEdgeSpan + j) * Scratch::kEdgeSpan + i) * 3 + axis;
  }

  // Registers the crossed edge from grid point (i, j, k) along `axis` once.
  void AddEdge(int i, int j, int k, int axis) {
    const int slot = EdgeSlot(i, j, k, axis);
    if (s_.edge_slot[slot] >= 0) return;
    s_.edge_slot[slot] = static_cast<std::int32_t>(s_.edges.size());
    EdgeCrossing edge{};
    edge.start = PointAt(i, j, k);
    edge.axis = axis;
    edge.a = 0.0, edge.b = 1.0;
    edge.fa = CornerValue(i, j, k);
    edge.fb = CornerValue(i + (axis == 0), j + (axis == 1), k + (axis == 2));
    edge.value_change = std::fabs(edge.fb - edge.fa);
    edge.searching = std::isfinite(edge.fa) && std::isfinite(edge.fb);
    edge.t = edge.searching ? edge.fa / (edge.fa - edge.fb) : 0.5;
    if (!(edge.t > 0.0 && edge.t < 1.0)) edge.t = 0.5;
    s_.edges.push_back(edge);
  }

  Vec3 EdgePoint(const EdgeCrossing& edge, double t) const {
    Vec3 p = edge.start;
    p[edge.axis] = edge.start[edge.axis] + t * grid_.cell_size;
    return p;
  }

  // Root search on every crossed edge at once, one batch of values per
  // round: regula falsi in its Illinois variant, stopped once the value at
  // the estimate, over the edge's mean slope, puts the root within tolerance.
  void SearchCrossings() {
    std::vector<int> active;
    for (int e = 0; e < static_cast<int>(s_.edges.size()); ++e) {
      if (s_.edges[e].searching) active.push_back(e);
    }
    for (int round = 0; round < kRootIterations && !active.empty(); ++round) {
      const std::size_t n = active.size();
      s_.xs.resize(n), s_.ys.resize(n), s_.zs.resize(n), s_.out.resize(n);
      for (std::size_t q = 0; q < n; ++q) {
        const Vec3 p = EdgePoint(s_.edges[active[q]], s_.edges[active[q]].t);
        s_.xs[q] = p[0], s_.ys[q] = p[1], s_.zs[q] = p[2];
      }
      field_.Values(s_.xs.data(), s_.ys.data(), s_.zs.data(), n, s_.out.data(), r_.counts);
      std::size_t kept = 0;
      for (std::size_t q = 0; q < n; ++q) {
        EdgeCrossing& edge = s_.edges[active[q]];
        const double ft = s_.out[q];
        if (!(std::fabs(ft) > kRootTolerance * edge.value_change)) continue;  // found (or NaN)
        if (Inside(ft) == Inside(edge.fa)) {
          edge.a = edge.t, edge.fa = ft;
          if (edge.kept_side == -1) edge.fb *= 0.5;
          edge.kept_side = -1;
        } else {
          edge.b = edge.t, edge.fb = ft;
          if (edge.kept_side == 1) edge.fa *= 0.5;
          edge.kept_side = 1;
        }
        double next = edge.a - edge.fa * (edge.b - edge.a) / (edge.fb - edge.fa);
        if (!(next > edge.a && next < edge.b)) next = 0.5 * (edge.a + edge.b);
        const bool settled = std::fabs(next - edge.t) < kRootTolerance || edge.b - edge.a < kRootTolerance;
        edge.t = next;
        if (!settled) active[kept++] = active[q];
      }
      active.resize(kept);
    }
  }

  // The outward normal at every crossing: the exact gradient where the
  // field has one, else central differences of values, in one batch.
  void FindNormals() {
    const double h = grid_.cell_size;
    std::vector<int> by_differences;
    for (int e = 0; e < static_cast<int>(s_.edges.size()); ++e) {
      EdgeCrossing& edge = s_.edges[e];
      edge.point = EdgePoint(edge, edge.t);
      edge.has_normal = field_.HasEnclosures() && field_.Gradient(edge.point, edge.normal, r_.counts);
      if (!edge.has_normal) by_differences.push_back(e);
    }
    if (by_differences.empty()) return;
    const double step = kDifferenceStep * h;
    const std::size_t n = 6 * by_differences.size();
    s_.xs.resize(n), s_.ys.resize(n), s_.zs.resize(n), s_.out.resize(n);
    for (std::size_t q = 0; q < by_differences.size(); ++q) {
      const Vec3& p = s_.edges[by_differences[q]].point;
      for (int d = 0; d < 6; ++d) {
        Vec3 sample = p;
        sample[d / 2] += d % 2 == 0 ? step : -step;
        s_.xs[6 * q + d] = sample[0], s_.ys[6 * q + d] = sample[1], s_.zs[6 * q + d] = sample[2];
      }
    }
    field_.Values(s_.xs.data(), s_.ys.data(), s_.zs.data(), n, s_.out.data(), r_.counts);
    for (std::size_t q = 0; q < by_differences.size(); ++q) {
      EdgeCrossing& edge = s_.edges[by_differences[q]];
      for (int a = 0; a < 3; ++a) edge.normal[a] = s_.out[6 * q + 2 * a] - s_.out[6 * q + 2 * a + 1];
      edge.has_normal = NormaliseVector(edge.normal);
    }
  }

  // The cell's sign pattern and its sheets; its crossed edges join the search.
  void FindSheets(int i, int j, int k) {
    const unsigned mask = SampledMask(i, j, k);
    if (mask == 0 || mask == 0xFF) return;
    unsigned join_inside = 0;
    for (int face = 0; face < 6; ++face) {
      if (!FaceAmbiguous(mask, face)) continue;
      const int axis = face / 2;
      const int step = face % 2 == 1 ? 1 : -1;
      const unsigned neighbour = CornerMask(i + (axis == 0) * step, j + (axis == 1) * step,
                                            k + (axis == 2) * step);
      const bool join = step == 1 ? JoinInsideAcrossFace(mask, neighbour, axis)
                                  : JoinInsideAcrossFace(neighbour, mask, axis);
      if (join) join_inside |= 1u << face;
    }
    PendingCell cell{i, j, k, mask, ComputeComponents(mask, join_inside)};
    for (int e = 0; e < 12; ++e) {
      if (cell.components.of_edge[e] < 0) continue;
      const int low = EdgeCorners(e)[0];
      AddEdge(i + (low & 1), j + ((low >> 1) & 1), k + ((low >> 2) & 1), e / 4);
    }
    s_.cells.push_back(cell);
  }

  // One vertex per sheet, by the QEF of the sheet's crossings, kept inside the cell.
  void PlaceVertices(const PendingCell& cell) {
    const int i = cell.i, j = cell.j, k = cell.k;
    CellRecord record;
    record.key = CellKey(lo_[0] + i, lo_[1] + j, lo_[2] + k);
    record.corner_mask = static_cast<std::uint8_t>(cell.mask);
    record.first_vertex = static_cast<std::uint32_t>(r_.vertices.size());
    record.sheet_of_edge = ~std::uint64_t{0};
    std::array<Qef, 12> qefs;
    for (int e = 0; e < 12; ++e) {
      const int sheet = cell.components.of_edge[e];
      if (sheet < 0) continue;
      record.sheet_of_edge &= ~(std::uint64_t{0xF} << (4 * e));
      record.sheet_of_edge |= static_cast<std::uint64_t>(sheet) << (4 * e);
      const int low = EdgeCorners(e)[0];
      const EdgeCrossing& crossing = s_.edges[s_.edge_slot[EdgeSlot(
          i + (low & 1), j + ((low >> 1) & 1), k + ((low >> 2) & 1), e / 4)]];
      qefs[sheet].Add(ToCell(crossing.point, i, j, k), crossing.normal, crossing.has_normal);
    }
    const Vec3 lowest = {kClampInset, kClampInset, kClampInset};
    const Vec3 highest = {1 - kClampInset, 1 - kClampInset, 1 - kClampInset};
    const Vec3 corner = PointAt(i, j, k);
    for (int sheet = 0; sheet < cell.components.count; ++sheet) {
      const Vec3 local = qefs[sheet].Solve(lowest, highest);
      r_.vertices.push_back({corner[0] + local[0] * grid_.cell_size,
                             corner[1] + local[1] * grid_.cell_size,
                             corner[2] + local[2] * grid_.cell_size});
    }
    r_.cells.push_back(record);
  }

  // A point in the cell's own unit coordinates, where the QEF is solved.
  Vec3 ToCell(const Vec3& p, int i, int j, int k) const {
    const Vec3 corner = PointAt(i, j, k);
    return {(p[0] - corner[0]) / grid_.cell_size, (p[1] - corner[1]) / grid_.cell_size,
            (p[2] - corner[2]) / grid_.cell_size};
  }

  const ClippedField& field_;
  const Grid& grid_;
  const int prune_block_;
  Scratch& s_;
  BrickResult& r_;
  std::array<std::int64_t, 3> lo_;
  std::array<int, 3> size_;
};

// The bricks that may hold surface, in octree (Morton) order.
void FindBricks(const ClippedField& field, const Grid& grid, std::array<std::int64_t, 3> at,
                std::int64_t span, std::vector<std::array<std::int64_t, 3>>& bricks,
                EvaluationCounts& counts, std::uint64_t& visited) {
  Vec3 low, high;
  for (int a = 0; a < 3; ++a) {
    const std::int64_t first = at[a] * kBrick;
    if (first >= grid.cells[a]) return;
    const std::int64_t last = std::min((at[a] + span) * kBrick, grid.cells[a]);
    low[a] = grid.Coordinate(a, first);
    high[a] = grid.Coordinate(a, last);
  }
  if (field.HasEnclosures()) {
    ++visited;
    const Interval range = field.Enclose(low, high, counts);
    if (range.AllPositive() || range.AllNegative()) return;
  }
  if (span == 1) {
    bricks.push_back(at);
    return;
  }
  const std::int64_t half = span / 2;
  for (int child = 0; child < 8; ++child) {
    FindBricks(field, grid,
               {at[0] + (child & 1) * half, at[1] + ((child >> 1) & 1) * half,
                at[2] + ((child >> 2) & 1) * half},
               half, bricks, counts, visited);
  }
}

std::array<int, 2> OtherAxes(int axis) {
  if (axis == 0) return {1, 2};
  if (axis == 1) return {0, 2};
  return {0, 1};
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The quads of the crossed edges each cell owns (the three edges at its upper
// corner in the two other axes), split into triangles.
class QuadMaker {
 public:
  QuadMaker(const ClippedField& field, const Grid& grid, std::vector<BrickResult>& bricks,
            const std::unordered_map<Key, std::uint32_t>& brick_index)
      : field_(field), grid_(grid), bricks_(bricks), brick_index_(brick_index) {}

  void Run(BrickResult& brick, Scratch& scratch) {
    IndexCells(brick, scratch);
    quads_.clear();
    for (const CellRecord& cell : brick.cells) {
      const std::int64_t c[3] = {static_cast<std::int64_t>(cell.key & 0x1FFFFF),
                                 static_cast<std::int64_t>((cell.key >> 21) & 0x1FFFFF),
                                 static_cast<std::int64_t>(cell.key >> 42)};
      for (int axis = 0; axis < 3; ++axis) {
        const int edge = EdgeIndex(axis, 1, 1);
        if (cell.Sheet(edge) == kNoSheet) continue;
        const std::array<int, 2> other = OtherAxes(axis);
        // Around the edge, counter-clockwise in the (other[0], other[1]) plane.
        const int offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        Quad quad;
        bool complete = true;
        for (int q = 0; q < 4 && complete; ++q) {
          std::int64_t n[3] = {c[0], c[1], c[2]};
          n[other[0]] += offsets[q][0];
          n[other[1]] += offsets[q][1];
          const int neighbour_edge = EdgeIndex(axis, 1 - offsets[q][0], 1 - offsets[q][1]);
          complete = Vertex(brick, scratch, n, neighbour_edge, quad.index[q], quad.p[q]);
        }
        if (!complete) continue;  // cannot happen for a consistent grid
        const std::array<int, 2> ends = EdgeCorners(edge);
        const bool low_inside = ((cell.corner_mask >> ends[0]) & 1u) != 0;
        // other[0] × other[1] is +axis except for axis 1 (x × z = −y).
        if ((axis == 1) == low_inside) {
          std::swap(quad.index[1], quad.index[3]);
          std::swap(quad.p[1], quad.p[3]);
        }
        ChooseSplit(quad);
        quads_.push_back(quad);
      }
    }
    SettleBentQuads(brick, scratch);
    for (const Quad& quad : quads_) {
      const std::uint32_t* v = quad.index;
      if (quad.split02) {
        brick.triangles.push_back({v[0], v[1], v[2]});
        brick.triangles.push_back({v[0], v[2], v[3]});
      } else {
        brick.triangles.push_back({v[0], v[1], v[3]});
        brick.triangles.push_back({v[1], v[2], v[3]});
      }
    }
  }

 private:
  struct Quad {
    std::uint32_t index[4];
    Vec3 p[4];
    bool split02 = true;
    bool bent = false;  // decided by the field at the diagonals' midpoints
  };

  // A dense map from the brick's cells to their records, for the lookups
  // that stay inside the brick (most of them).
  static void IndexCells(const BrickResult& brick, Scratch& scratch) {
    std::fill(scratch.cell_index.begin(), scratch.cell_index.end(), -1);
    for (std::size_t r = 0; r < brick.cells.size(); ++r) {
      scratch.cell_index[LocalCell(brick, brick.cells[r].key)] = static_cast<std::int32_t>(r);
    }
  }

  static int LocalCell(const BrickResult& brick, Key key) {
    const int i = static_cast<int>((key & 0x1FFFFF) - brick.brick[0] * kBrick);
    const int j = static_cast<int>(((key >> 21) & 0x1FFFFF) - brick.brick[1] * kBrick);
    const int k = static_cast<int>((key >> 42) - brick.brick[2] * kBrick);
    return (k * kBrick + j) * kBrick + i;
  }

  bool Vertex(const BrickResult& own, const Scratch& scratch, const std::int64_t n[3], int edge,
              std::uint32_t& index, Vec3& position) const {
    std::int64_t b[3];
    for (int a = 0; a < 3; ++a) {
      if (n[a] < 0 || n[a] >= grid_.cells[a]) return false;
      b[a] = n[a] / kBrick;
    }
    const Key key = CellKey(n[0], n[1], n[2]);
    const CellRecord* cell = nullptr;
    const BrickResult* brick = &own;
    if (b[0] == own.brick[0] && b[1] == own.brick[1] && b[2] == own.brick[2]) {
      const std::int32_t r = scratch.cell_index[LocalCell(own, key)];
      if (r >= 0) cell = &own.cells[r];
    } else {
      const auto found = brick_index_.find(CellKey(b[0], b[1], b[2]));
      if (found == brick_index_.end()) return false;
      brick = &bricks_[found->second];
      const auto at = std::lower_bound(
          brick->cells.begin(), brick->cells.end(), key,
          [](const CellRecord& record, Key wanted) { return record.key < wanted; });
      if (at != brick->cells.end() && at->key == key) cell = &*at;
    }
    if (cell == nullptr) return false;
    const int sheet = cell->Sheet(edge);
    if (sheet == kNoSheet) return false;
    const std::uint32_t local = cell->first_vertex + static_cast<std::uint32_t>(sheet);
    index = brick->vertex_offset + local;
    position = brick->vertices[local];
    return true;
  }

  static bool Degenerate(const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 n = Cross(Sub(b, a), Sub(c, a));
    return !(Dot(n, n) > 0.0);
  }

  static Vec3 Midpoint(const Vec3& a, const Vec3& b) {
    return {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
  }

  // Splits the quad along the diagonal that follows the surface: on a flat
  // quad the shorter one; on a bent quad (across a crease) the one whose
  // midpoint lies nearer the zero set (settled later, in one batch). Never a
  // split with a degenerate triangle while the other has none.
  void ChooseSplit(Quad& quad) const {
    const Vec3* p = quad.p;
    const bool degenerate02 = Degenerate(p[0], p[1], p[2]) || Degenerate(p[0], p[2], p[3]);
    const bool degenerate13 = Degenerate(p[0], p[1], p[3]) || Degenerate(p[1], p[2], p[3]);
    if (degenerate02 != degenerate13) {
      quad.split02 = !degenerate02;
      return;
    }
    const Vec3 d02 = Sub(p[2], p[0]);
    const Vec3 d13 = Sub(p[3], p[1]);
    const Vec3 normal = Cross(d02, d13);
    const double length = std::sqrt(Dot(normal, normal));
    const double bend =
        length > 0.0 ? std::fabs(Dot(Sub(Midpoint(p[1], p[3]), Midpoint(p[0], p[2])), normal)) / length
                     : 0.0;
    quad.split02 = Dot(d02, d02) <= Dot(d13, d13);
    quad.bent = bend > kFlatQuad * grid_.cell_size;
  }

  void SettleBentQuads(BrickResult& brick, Scratch& scratch) {
    std::size_t n = 0;
    for (const Quad& quad : quads_) n += quad.bent ? 2 : 0;
    if (n == 0) return;
    scratch.xs.resize(n), scratch.ys.resize(n), scratch.zs.resize(n), scratch.out.resize(n);
    std::size_t q = 0;
    for (const Quad& quad : quads_) {
      if (!quad.bent) continue;
      for (const Vec3& m : {Midpoint(quad.p[0], quad.p[2]), Midpoint(quad.p[1], quad.p[3])}) {
        scratch.xs[q] = m[0], scratch.ys[q] = m[1], scratch.zs[q] = m[2];
        ++q;
      }
    }
    field_.Values(scratch.xs.data(), scratch.ys.data(), scratch.zs.data(), n, scratch.out.data(),
                  brick.counts);
    q = 0;
    for (Quad& quad : quads_) {
      if (!quad.bent) continue;
      const double f02 = std::fabs(scratch.out[q]);
      const double f13 = std::fabs(scratch.out[q + 1]);
      q += 2;
      quad.split02 = !(f13 < f02);
    }
  }

  const ClippedField& field_;
  const Grid& grid_;
  std::vector<BrickResult>& bricks_;
  const std::unordered_map<Key, std::uint32_t>& brick_index_;
  std::vector<Quad> quads_;
};

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

void CheckMeshMemory(const Box3& box, int resolution) {
  if (resolution < 2) {
    throw UsageError("resolution " + std::to_string(resolution) + " is too coarse: give at least 2");
  }
  if (resolution >= kMaxCoordinate) {
    throw UsageError("resolution " + std::to_string(resolution) + " is too fine: at most " +
                     std::to_string(kMaxCoordinate - 1));
  }
  const Grid grid = MakeGrid(box, resolution);
  // Surface cells grow with the area; allow for twice the box's own surface,
  // each cell with its record, vertices and triangles (about 160 bytes).
  const double nx = static_cast<double>(grid.cells[0]), ny = static_cast<double>(grid.cells[1]),
               nz = static_cast<double>(grid.cells[2]);
  const double surface_cells = std::min(4.0 * (nx * ny + ny * nz + nz * nx), nx * ny * nz);
  const double bytes = 160.0 * surface_cells;
  const double available = static_cast<double>(PhysicalMemory());
  if (bytes > available) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "resolution %d could need about %.0f GB of memory, more than this machine's %.0f GB",
                  resolution, bytes / 1e9, available / 1e9);
    throw UsageError(text);
  }
}

TriangleMesh MeshZeroSet(const FieldSource& source, const Box3& box, const MeshOptions& options,
                         MeshStats* stats) {
  const auto start = std::chrono::steady_clock::now();
  const Grid grid = MakeGrid(box, options.resolution);
  const ClippedField field(source, grid);
  const int threads = std::max(1, options.threads);
  int prune_block = 1;
  while (prune_block * 2 <= std::clamp(options.prune_block, 1, kBrick)) prune_block *= 2;

  EvaluationCounts discovery_counts;
  std::uint64_t visited = 0;
  std::vector<std::array<std::int64_t, 3>> brick_cells;
  std::int64_t span = 1;
  for (int a = 0; a < 3; ++a) {
    while (span * kBrick < grid.cells[a]) span *= 2;
  }
  // The octree's top levels are split into a fixed frontier of subtrees (the
  // same for any thread count), searched in parallel and joined in order.
  std::vector<std::array<std::int64_t, 3>> frontier = {{0, 0, 0}};
  std::int64_t frontier_span = span;
  for (int level = 0; level < 3 && frontier_span > 1; ++level) {
    std::vector<std::array<std::int64_t, 3>> children;
    frontier_span /= 2;
    for (const auto& at : frontier) {
      for (int child = 0; child < 8; ++child) {
        children.push_back({at[0] + (child & 1) * frontier_span, at[1] + ((child >> 1) & 1) * frontier_span,
                            at[2] + ((child >> 2) & 1) * frontier_span});
      }
    }
    frontier = std::move(children);
  }
  struct Subtree {
    std::vector<std::array<std::int64_t, 3>> bricks;
    EvaluationCounts counts;
    std::uint64_t visited = 0;
  };
  std::vector<Subtree> subtrees(frontier.size());
  ParallelFor(static_cast<std::int64_t>(frontier.size()), threads, [&](std::int64_t n, int) {
    Subtree& subtree = subtrees[static_cast<std::size_t>(n)];
    FindBricks(field, grid, frontier[static_cast<std::size_t>(n)], frontier_span, subtree.bricks,
               subtree.counts, subtree.visited);
  });
  for (const Subtree& subtree : subtrees) {
    brick_cells.insert(brick_cells.end(), subtree.bricks.begin(), subtree.bricks.end());
    discovery_counts += subtree.counts;
    visited += subtree.visited;
  }

  std::vector<BrickResult> bricks(brick_cells.size());
  std::unordered_map<Key, std::uint32_t> brick_index;
  brick_index.reserve(bricks.size() * 2);
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    bricks[b].brick = brick_cells[b];
    brick_index.emplace(CellKey(brick_cells[b][0], brick_cells[b][1], brick_cells[b][2]),
                        static_cast<std::uint32_t>(b));
  }

  std::unique_ptr<ProgressReporter> progress;
  if (options.show_progress) progress = std::make_unique<ProgressReporter>("meshing", 2 * bricks.size());
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  const std::int64_t brick_count = static_cast<std::int64_t>(bricks.size());
  ParallelFor(brick_count, threads, [&](std::int64_t b, int worker) {
    BrickMesher(field, grid, prune_block, scratch[static_cast<std::size_t>(worker)], bricks[b]).Run();
    if (progress) progress->Advance();
  });

  std::uint32_t vertex_count = 0;
  for (BrickResult& brick : bricks) {
    brick.vertex_offset = vertex_count;
    vertex_count += static_cast<std::uint32_t>(brick.vertices.size());
  }
  ParallelFor(brick_count, threads, [&](std::int64_t b, int worker) {
    QuadMaker(field, grid, bricks, brick_index).Run(bricks[b], scratch[static_cast<std::size_t>(worker)]);
    if (progress) progress->Advance();
  });
  if (progress) progress->Finish();

  TriangleMesh mesh;
  std::vector<std::size_t> triangle_offsets(bricks.size() + 1, 0);
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    triangle_offsets[b + 1] = triangle_offsets[b] + bricks[b].triangles.size();
  }
  mesh.vertices.resize(vertex_count);
  mesh.triangles.resize(triangle_offsets.back());
  ParallelFor(brick_count, threads, [&](std::int64_t b, int) {
    BrickResult& brick = bricks[static_cast<std::size_t>(b)];
    std::copy(brick.vertices.begin(), brick.vertices.end(), mesh.vertices.begin() + brick.vertex_offset);
    std::copy(brick.triangles.begin(), brick.triangles.end(),
              mesh.triangles.begin() + static_cast<std::ptrdiff_t>(triangle_offsets[static_cast<std::size_t>(b)]));
    brick.vertices = {};
    brick.triangles = {};
  });
  EvaluationCounts counts = discovery_counts;
  for (const BrickResult& brick : bricks) {
    counts += brick.counts;
    visited += brick.cells_visited;
  }

  if (stats != nullptr) {
    stats->cells_visited = visited;
    stats->evaluations = counts;
    stats->dense_grid_points = grid.PointCount();
    stats->vertices = mesh.vertices.size();
    stats->triangles = mesh.triangles.size();
    stats->cells = grid.cells;
    stats->cell_size = grid.cell_size;
    stats->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return mesh;
}

}  // namespace zembra::tool::mesh
