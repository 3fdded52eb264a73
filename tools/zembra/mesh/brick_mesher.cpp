#include "mesh/brick_mesher.h"

#include <algorithm>
#include <cmath>

namespace zembra::tool::mesh {

namespace {

constexpr double kClampInset = 1e-3;    // vertices keep this fraction of a cell from its faces
constexpr double kRootTolerance = 2e-3; // crossing search stops at this fraction of an edge
constexpr int kRootIterations = 12;
constexpr double kDifferenceStep = 1e-3;  // gradient differences, as a fraction of a cell
constexpr double kProjectionReach = 0.1;  // a Newton step of at most this, in cells, settles a crossing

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
    if (field_.HasEnclosures()) ProjectCrossings();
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

  // With exact gradients, the value and gradient at the linear estimate
  // usually settle a crossing without a search: when the estimate lies within
  // a small fraction of a cell of the surface, the point one Newton step
  // along the gradient lies on the tangent plane there, and that plane is all
  // the QEF needs. Other edges go on to the search by values.
  void ProjectCrossings() {
    const double reach = kProjectionReach * grid_.cell_size;
    for (EdgeCrossing& edge : s_.edges) {
      if (!edge.searching) continue;
      const Vec3 estimate = EdgePoint(edge, edge.t);
      double value;
      Vec3 gradient;
      if (!field_.ValueAndGradient(estimate, value, gradient, r_.counts)) continue;
      const double length_sq = gradient[0] * gradient[0] + gradient[1] * gradient[1] + gradient[2] * gradient[2];
      if (!(std::fabs(value) <= reach * std::sqrt(length_sq)) || !std::isfinite(length_sq)) {
        // Too far for one step: narrow the bracket with the value and search.
        if (std::isfinite(value)) {
          if (Inside(value) == Inside(edge.fa)) {
            edge.a = edge.t, edge.fa = value;
          } else {
            edge.b = edge.t, edge.fb = value;
          }
          edge.t = edge.a - edge.fa * (edge.b - edge.a) / (edge.fb - edge.fa);
          if (!(edge.t > edge.a && edge.t < edge.b)) edge.t = 0.5 * (edge.a + edge.b);
        }
        continue;
      }
      for (int a = 0; a < 3; ++a) edge.point[a] = estimate[a] - value * gradient[a] / length_sq;
      edge.normal = gradient;
      edge.has_normal = NormaliseVector(edge.normal);
      edge.searching = false;
      edge.settled = true;
    }
  }

  // The outward normal at every crossing: the exact gradient where the
  // field has one, else central differences of values, in one batch.
  void FindNormals() {
    const double h = grid_.cell_size;
    std::vector<int> by_differences;
    for (int e = 0; e < static_cast<int>(s_.edges.size()); ++e) {
      EdgeCrossing& edge = s_.edges[e];
      if (edge.settled) continue;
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

}  // namespace

void MeshBrick(const ClippedField& field, const Grid& grid, int prune_block, Scratch& scratch,
               BrickResult& result) {
  BrickMesher(field, grid, prune_block, scratch, result).Run();
}

}  // namespace zembra::tool::mesh
