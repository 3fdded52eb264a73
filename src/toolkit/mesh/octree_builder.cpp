#include "toolkit/mesh/octree_builder.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "toolkit/mesh/contour_points.h"
#include "toolkit/mesh/piece_point.h"
#include "toolkit/mesh/qef.h"
#include "toolkit/mesh/sheet_parting.h"
#include "toolkit/mesh/surface_distance.h"

namespace zembra::toolkit::mesh {

namespace {

// A vertex within this fraction of a cell of every tangent plane of its
// crossings lies on the surface (on a face, a crease or a corner).
constexpr double kOnPlanes = 1e-6;
// A vertex farther than this fraction of a cell from a tangent plane of its
// crossings stands for surface the planes do not fit.
constexpr double kUnfitted = 0.05;
// A vertex still farther than this fraction of a cell from the surface, to
// first order, after the steps onto it is moved to the nearest surface
// point that rays from it find inside its cell.
constexpr double kSearched = 0.01;
// Newton steps tried before that search.
constexpr int kNewtonSteps = 3;

class OctreeBuilder {
 public:
  OctreeBuilder(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                Scratch& scratch, BrickResult& result)
      : field_(field), grid_(grid), settings_(settings), scratch_(scratch), result_(result) {
    for (int a = 0; a < 3; ++a) {
      lo_[a] = result.brick[a] * kBrick;
      size_[a] = static_cast<int>(std::min<std::int64_t>(kBrick, grid.cells[a] - lo_[a]));
    }
    std::fill(scratch_.known.begin(), scratch_.known.end(), 0);
    std::fill(scratch_.candidate.begin(), scratch_.candidate.end(), 0);
    for (auto& slots : scratch_.edge_slot) std::fill(slots.begin(), slots.end(), -1);
    scratch_.edges.clear();
    scratch_.cells.clear();
    for (auto& level : scratch_.levels) level.clear();
  }

  /// A cell whose enclosure holds zero, to be processed at `level`.
  void AddCandidate(int level, int i, int j, int k) {
    scratch_.levels[level].push_back({i, j, k, 0, false});
  }

  /// The children of the cell at `level` that may hold surface. Where the
  /// children's corners were sampled as `lattice`, a child whose corners
  /// differ in sign holds surface, and needs no enclosure to say so.
  void AddChildren(int level, int i, int j, int k,
                   std::optional<std::uint32_t> lattice = std::nullopt) {
    const int half = 1 << (level - 1);
    for (int child = 0; child < 8; ++child) {
      const int cx = child & 1, cy = (child >> 1) & 1, cz = (child >> 2) & 1;
      const int ci = i + cx * half, cj = j + cy * half, ck = k + cz * half;
      if (BeyondGrid(ci, cj, ck)) continue;
      if (level - 1 == 0) {
        if (settings_.adaptive) {
          const unsigned mask = CornerMask(ci, cj, ck);
          if (mask != 0 && mask != 0xFF) scratch_.levels[0].push_back({ci, cj, ck, mask, false});
        } else if (MayHoldSurface(0, ci, cj, ck)) {
          MarkBlock(0, ci, cj, ck);
        }
        continue;
      }
      const unsigned mask = lattice ? ChildMask(*lattice, cx, cy, cz) : 0;
      const bool crossed = mask != 0 && mask != 0xFF;
      if (crossed) ++result_.cells_visited;
      if (crossed || MayHoldSurface(level - 1, ci, cj, ck)) AddCandidate(level - 1, ci, cj, ck);
    }
  }

  void Run() {
    for (int level = kBrickLevels; level >= 1; --level) {
      if (scratch_.levels[level].empty()) continue;
      if (settings_.adaptive) {
        TestLevel(level);
      } else {
        PruneLevel(level);
      }
      scratch_.levels[level].clear();
    }
    FinestLevel();
  }

 private:
  static int PointIndex(int i, int j, int k) {
    return ((k + 1) * Scratch::kSpan + (j + 1)) * Scratch::kSpan + (i + 1);
  }

  // True when the cell from brick-local (i, j, k) lies past the grid's last
  // cell: wholly outside the box, where the clipped field is outside, so it
  // holds no surface and hides none.
  bool BeyondGrid(int i, int j, int k) const {
    return i >= size_[0] || j >= size_[1] || k >= size_[2];
  }

  // The grid indices of brick-local cell (i, j, k).
  std::array<std::int64_t, 3> GlobalCell(int i, int j, int k) const {
    return {lo_[0] + i, lo_[1] + j, lo_[2] + k};
  }

  Vec3 PointAt(int i, int j, int k) const {
    return {grid_.Coordinate(0, lo_[0] + i), grid_.Coordinate(1, lo_[1] + j),
            grid_.Coordinate(2, lo_[2] + k)};
  }

  double CornerValue(int i, int j, int k) {
    const int index = PointIndex(i, j, k);
    if (scratch_.known[index] != 1) {
      scratch_.values[index] = field_.Value(PointAt(i, j, k), result_.counts);
      scratch_.known[index] = 1;
    }
    return scratch_.values[index];
  }

  bool Inside(int i, int j, int k) { return IsInside(CornerValue(i, j, k)); }

  unsigned CornerMask(int i, int j, int k) {
    unsigned mask = 0;
    for (int c = 0; c < 8; ++c) {
      if (Inside(i + (c & 1), j + ((c >> 1) & 1), k + ((c >> 2) & 1))) mask |= 1u << c;
    }
    return mask;
  }

  // The mask of a cell whose corners are all sampled: no branch on the
  // signs, which are as good as random.
  unsigned SampledMask(int i, int j, int k) const {
    constexpr int S = Scratch::kSpan;
    constexpr int kOffsets[8] = {0, 1, S, S + 1, S * S, S * S + 1, S * S + S, S * S + S + 1};
    const double* base = &scratch_.values[PointIndex(i, j, k)];
    unsigned mask = 0;
    for (int c = 0; c < 8; ++c) mask |= static_cast<unsigned>(IsInside(base[kOffsets[c]])) << c;
    return mask;
  }

  void Queue(int i, int j, int k) {
    std::uint8_t& known = scratch_.known[PointIndex(i, j, k)];
    if (known == 0) known = kQueued;
  }

  // Every queued point in one call, so that a batch evaluator sees long runs.
  void SampleQueued() {
    scratch_.pending.clear();
    for (int index = 0; index < static_cast<int>(scratch_.known.size()); ++index) {
      if (scratch_.known[index] == kQueued) scratch_.pending.push_back(index);
    }
    EvaluatePending();
  }

  // The values at the points of `pending`, in one call.
  void EvaluatePending() {
    const std::size_t n = scratch_.pending.size();
    if (n == 0) return;
    scratch_.xs.resize(n), scratch_.ys.resize(n), scratch_.zs.resize(n), scratch_.out.resize(n);
    for (std::size_t p = 0; p < n; ++p) {
      const int index = scratch_.pending[p];
      const int i = index % Scratch::kSpan - 1;
      const int j = (index / Scratch::kSpan) % Scratch::kSpan - 1;
      const int k = index / (Scratch::kSpan * Scratch::kSpan) - 1;
      const Vec3 point = PointAt(i, j, k);
      scratch_.xs[p] = point[0], scratch_.ys[p] = point[1], scratch_.zs[p] = point[2];
    }
    field_.Values(scratch_.xs.data(), scratch_.ys.data(), scratch_.zs.data(), n,
                  scratch_.out.data(), result_.counts);
    for (std::size_t p = 0; p < n; ++p) {
      scratch_.values[scratch_.pending[p]] = scratch_.out[p];
      scratch_.known[scratch_.pending[p]] = 1;
    }
  }

  // False when the enclosure of the cell at `level` excludes zero.
  bool MayHoldSurface(int level, int i, int j, int k) {
    ++result_.cells_visited;
    if (!field_.HasEnclosures()) return true;
    const int size = 1 << level;
    const Interval range =
        field_.Enclose(PointAt(i, j, k), PointAt(i + size, j + size, k + size), result_.counts);
    return !(range.AllPositive() || range.AllNegative());
  }

  // Marks the block's cells inside the grid as finest candidates and queues their corners.
  void MarkBlock(int level, int i, int j, int k) {
    const int size = 1 << level;
    const int end[3] = {std::min(i + size, size_[0]), std::min(j + size, size_[1]),
                        std::min(k + size, size_[2])};
    if (end[0] <= i || end[1] <= j || end[2] <= k) return;
    for (int z = k; z < end[2]; ++z) {
      for (int y = j; y < end[1]; ++y) {
        std::fill_n(&scratch_.candidate[(z * kBrick + y) * kBrick + i], end[0] - i, 1);
      }
    }
    for (int z = k; z <= end[2]; ++z) {
      for (int y = j; y <= end[1]; ++y) {
        for (int x = i; x <= end[0]; ++x) Queue(x, y, z);
      }
    }
  }

  // Uniform: enclosures prune down to the pruning block, whose cells are then all candidates.
  void PruneLevel(int level) {
    for (const CandidateCell& cell : scratch_.levels[level]) {
      if ((1 << level) <= settings_.prune_block) {
        MarkBlock(level, cell.i, cell.j, cell.k);
      } else {
        AddChildren(level, cell.i, cell.j, cell.k);
      }
    }
  }

  static int EdgeSlot(int level, int pi, int pj, int pk, int axis) {
    const int n = (kBrick >> level) + 1;
    return ((pk * n + pj) * n + pi) * 3 + axis;
  }

  // Registers the crossed edge of `level` from lattice point (pi, pj, pk)
  // (in units of the edge's length) along `axis`, once.
  void AddEdge(int level, int pi, int pj, int pk, int axis) {
    std::int32_t& slot = scratch_.edge_slot[level][EdgeSlot(level, pi, pj, pk, axis)];
    if (slot >= 0) return;
    slot = static_cast<std::int32_t>(scratch_.edges.size());
    const int i = pi << level, j = pj << level, k = pk << level, size = 1 << level;
    const int ei = i + (axis == 0) * size, ej = j + (axis == 1) * size, ek = k + (axis == 2) * size;
    const Vec3 start = PointAt(i, j, k);
    const Vec3 end = PointAt(ei, ej, ek);
    scratch_.edges.push_back(MakeEdgeCrossing(start, axis, end[axis] - start[axis],
                                              CornerValue(i, j, k), CornerValue(ei, ej, ek)));
  }

  const EdgeCrossing& EdgeAt(int level, int pi, int pj, int pk, int axis) const {
    return scratch_.edges[scratch_.edge_slot[level][EdgeSlot(level, pi, pj, pk, axis)]];
  }

  // |f| / |∇f| at v: its distance from the surface to first order (for a
  // field with values only, nothing is known: 0).
  double FirstOrderDistance(const Vec3& v) {
    double value;
    Vec3 gradient;
    if (!field_.ValueAndGradient(v, value, gradient, result_.counts)) return 0.0;
    const double length = Length(gradient);
    return length > 0.0 ? std::fabs(value) / length : INFINITY;
  }

  // The vertex's error as the summary reports it.
  double MeasuredError(const Vec3& v, double first_order) {
    return MeasuredVertexError(field_, v, first_order, settings_.searched_error,
                               kMeasuredErrorReach * grid_.cell_size, result_.counts);
  }

  // Brings a vertex that the QEF left off its tangent planes onto the
  // surface, inside [low, high]: one Newton step along the gradient, and
  // where the planes do not fit (an unresolved thin part, a crease the cell
  // cannot reach) the vertex's projections onto each plane too, whichever
  // is nearest the surface to first order (|f| / |∇f|). Returns that
  // distance (a field with values only stays put: infinity).
  double Settle(Vec3& v, const HermiteSample* samples, int count, const Vec3& origin, double scale,
                double residual, const Vec3& low, const Vec3& high) {
    double value;
    Vec3 gradient;
    if (!field_.ValueAndGradient(v, value, gradient, result_.counts)) return INFINITY;
    const double length_sq = Dot(gradient, gradient);
    if (!(length_sq > 0.0) || !std::isfinite(length_sq)) return Search(v, residual, low, high);
    double best = std::fabs(value) / std::sqrt(length_sq);
    if (best <= kOnPlanes * grid_.cell_size) return best;
    const Vec3 start = v;
    const auto consider = [&](const Vec3& candidate) {
      for (int a = 0; a < 3; ++a) {
        if (!(candidate[a] >= low[a] && candidate[a] <= high[a])) return;
      }
      const double distance = FirstOrderDistance(candidate);
      if (distance < best) best = distance, v = candidate;
    };
    consider(start - gradient * (value / length_sq));
    if (residual > kUnfitted * grid_.cell_size) {
      for (int n = 0; n < count; ++n) {
        if (!samples[n].has_normal) continue;
        const Vec3 on = origin + samples[n].point * scale;
        consider(start - samples[n].normal * Dot(samples[n].normal, start - on));
      }
    }
    // More Newton steps from the best so far, while they approach the
    // surface inside the box: on a curved face they are enough, and far
    // cheaper than the search.
    for (int step = 0; step < kNewtonSteps && best > kSearched * grid_.cell_size; ++step) {
      double f;
      Vec3 g;
      if (!field_.ValueAndGradient(v, f, g, result_.counts)) break;
      const double g_sq = Dot(g, g);
      if (!(g_sq > 0.0) || !std::isfinite(g_sq)) break;
      const Vec3 next = v - g * (f / g_sq);
      bool in_box = true;
      for (int a = 0; a < 3; ++a) in_box = in_box && next[a] >= low[a] && next[a] <= high[a];
      if (!in_box) break;
      const double distance = FirstOrderDistance(next);
      if (!(distance < best)) break;
      best = distance, v = next;
    }
    return best > kSearched * grid_.cell_size ? Search(v, best, low, high) : best;
  }

  // Moves v to the nearest surface point found inside [low, high] and
  // returns its distance to first order; keeps v and `distance` when the
  // search finds none.
  double Search(Vec3& v, double distance, const Vec3& low, const Vec3& high) {
    Vec3 found;
    if (!NearestZeroSetPointInBox(field_, v, low, high, result_.counts, found)) return distance;
    v = found;
    return FirstOrderDistance(found);
  }

  void SearchNewEdges(std::size_t first) {
    SearchCrossings(field_, settings_.scale, scratch_.edges, first, scratch_.buffers,
                    result_.counts);
  }

  // The lattice of a cell at `level` (≥ 1): its children's corners.
  std::uint32_t Lattice(const CandidateCell& cell, int level) {
    const int half = 1 << (level - 1);
    std::uint32_t lattice = 0;
    for (int z = 0; z < 3; ++z) {
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
          if (Inside(cell.i + x * half, cell.j + y * half, cell.k + z * half))
            lattice |= 1u << LatticeBit(x, y, z);
        }
      }
    }
    return lattice;
  }

  // Calls visit(x, y, z, axis) for every edge between neighbouring lattice
  // points (x, y, z the lower end, in half cells) that the surface crosses.
  template <class Visit>
  static void ForCrossedLatticeEdges(std::uint32_t lattice, const Visit& visit) {
    for (int axis = 0; axis < 3; ++axis) {
      for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 3; ++y) {
          for (int x = 0; x < 3; ++x) {
            const int p[3] = {x, y, z};
            if (p[axis] == 2) continue;
            int q[3] = {x, y, z};
            ++q[axis];
            const bool a = ((lattice >> LatticeBit(x, y, z)) & 1u) != 0;
            const bool b = ((lattice >> LatticeBit(q[0], q[1], q[2])) & 1u) != 0;
            if (a != b) visit(x, y, z, axis);
          }
        }
      }
    }
  }

  // Adaptive: every candidate of the level samples its lattice; those whose
  // lattice is one disk search the crossings on their children's edges and
  // keep one vertex if it fits them all, the others split.
  void TestLevel(int level) {
    std::vector<CandidateCell>& cells = scratch_.levels[level];
    const int half = 1 << (level - 1);
    for (const CandidateCell& cell : cells) {
      for (int z = 0; z < 3; ++z) {
        for (int y = 0; y < 3; ++y) {
          for (int x = 0; x < 3; ++x)
            Queue(cell.i + x * half, cell.j + y * half, cell.k + z * half);
        }
      }
    }
    SampleQueued();
    const std::size_t first_edge = scratch_.edges.size();
    for (CandidateCell& cell : cells) {
      cell.lattice = Lattice(cell, level);
      cell.tested = LatticeIsOneDisk(cell.lattice);
      if (!cell.tested) continue;
      const int base[3] = {cell.i / half, cell.j / half, cell.k / half};
      ForCrossedLatticeEdges(cell.lattice, [&](int x, int y, int z, int axis) {
        AddEdge(level - 1, base[0] + x, base[1] + y, base[2] + z, axis);
      });
    }
    SearchNewEdges(first_edge);
    for (const CandidateCell& cell : cells) {
      if (cell.tested && Keep(cell, level)) continue;
      AddChildren(level, cell.i, cell.j, cell.k, cell.lattice);
    }
  }

  // Makes the cell a leaf when one vertex inside it fits the crossings on
  // its children's edges within the tolerance.
  bool Keep(const CandidateCell& cell, int level) {
    const int half = 1 << (level - 1);
    const double size = static_cast<double>(1 << level) * grid_.cell_size;
    const Vec3 corner = PointAt(cell.i, cell.j, cell.k);
    HermiteSample samples[54];
    int count = 0;
    bool normals = true;
    const int base[3] = {cell.i / half, cell.j / half, cell.k / half};
    ForCrossedLatticeEdges(cell.lattice, [&](int x, int y, int z, int axis) {
      const EdgeCrossing& edge = EdgeAt(level - 1, base[0] + x, base[1] + y, base[2] + z, axis);
      normals = normals && edge.has_normal;
      samples[count++] = {(edge.point - corner) * (1.0 / size), edge.normal, edge.has_normal};
    });
    if (!normals) return false;
    const Vec3 local = SolveQef(samples, count);
    const double inset = kInset / static_cast<double>(1 << level);
    for (int a = 0; a < 3; ++a) {
      if (!(local[a] >= inset && local[a] <= 1.0 - inset)) return false;
    }
    double error = MaxPlaneDistance(samples, count, local) * size;
    if (error > settings_.tolerance) return false;
    Vec3 vertex = corner + local * size;
    const Vec3 margin = {kInset * grid_.cell_size, kInset * grid_.cell_size,
                         kInset * grid_.cell_size};
    if (!(error <= kOnPlanes * grid_.cell_size && SingleNormal(samples, count))) {
      const double settled = Settle(vertex, samples, count, corner, size, error, corner + margin,
                                    corner + Vec3{size, size, size} - margin);
      if (field_.HasEnclosures()) error = settled;
    }
    const unsigned corner_mask = CoarseMask(cell.lattice);
    // The triangles join the vertex to the crossings on the leaf's edges:
    // their chords must keep to the tolerance too, where the surface bends
    // away from its tangent planes.
    Vec3 edge_points[12];
    for (int e = 0; e < 12; ++e) {
      if (!EdgeCrossed(corner_mask, e)) continue;
      edge_points[e] = CrossingOnLeafEdge(cell, level, e).point;
      if (field_.HasEnclosures() &&
          FirstOrderDistance(ChordPoint(vertex, edge_points[e])) > settings_.tolerance) {
        return false;
      }
    }
    if (HidesSurface(cell, level)) return false;
    result_.max_error = std::max(result_.max_error, MeasuredError(vertex, error));
    Leaf leaf;
    leaf.key = CellKey(lo_[0] + cell.i, lo_[1] + cell.j, lo_[2] + cell.k);
    leaf.morton = LocalMorton(cell.i, cell.j, cell.k);
    leaf.level = static_cast<std::uint8_t>(level);
    leaf.corner_mask = static_cast<std::uint8_t>(corner_mask);
    leaf.sheets = 1;
    leaf.lattice = cell.lattice;
    leaf.first_vertex = static_cast<std::uint32_t>(result_.vertices.size());
    leaf.first_edge_point = static_cast<std::uint32_t>(result_.edge_points.size());
    result_.vertices.push_back(vertex);
    for (int e = 0; e < 12; ++e) {
      if (!EdgeCrossed(corner_mask, e)) continue;
      leaf.sheet_of_edge &= ~(std::uint64_t{0xF} << (4 * e));
      result_.edge_points.push_back(edge_points[e]);
      leaf.stored_edges |= static_cast<std::uint16_t>(1u << e);
    }
    result_.leaves.push_back(leaf);
    return true;
  }

  // True when a child of the cell that its lattice shows uncrossed holds a
  // finest corner of the other sign: a small part the merged leaf would
  // drop, though the finest cells find it.
  bool HidesSurface(const CandidateCell& cell, int level) {
    const int half = 1 << (level - 1);
    for (int c = 0; c < 8; ++c) {
      const int cx = c & 1, cy = (c >> 1) & 1, cz = (c >> 2) & 1;
      const unsigned mask = ChildMask(cell.lattice, cx, cy, cz);
      if (mask != 0 && mask != 0xFF) continue;
      if (OtherSignBelow(level - 1, cell.i + cx * half, cell.j + cy * half, cell.k + cz * half,
                         mask == 0xFF)) {
        return true;
      }
    }
    return false;
  }

  // Branch and bound down the cell at `level`, whose corners are all
  // `inside`: only sub-cells whose enclosure holds zero have their
  // children's corners sampled, and the first corner of the other sign ends
  // the search.
  bool OtherSignBelow(int level, int i, int j, int k, bool inside) {
    if (level == 0 || BeyondGrid(i, j, k) || !MayHoldSurface(level, i, j, k)) return false;
    const int half = 1 << (level - 1);
    SampleLattice(i, j, k, half);
    for (int z = 0; z < 3; ++z) {
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
          if (Inside(i + x * half, j + y * half, k + z * half) != inside) return true;
        }
      }
    }
    for (int c = 0; c < 8; ++c) {
      if (OtherSignBelow(level - 1, i + (c & 1) * half, j + ((c >> 1) & 1) * half,
                         k + ((c >> 2) & 1) * half, inside)) {
        return true;
      }
    }
    return false;
  }

  // The values of the 3 × 3 × 3 points from (i, j, k) at `step` not yet
  // known, in one batch.
  void SampleLattice(int i, int j, int k, int step) {
    scratch_.pending.clear();
    for (int z = 0; z < 3; ++z) {
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
          const int index = PointIndex(i + x * step, j + y * step, k + z * step);
          if (scratch_.known[index] != 1) scratch_.pending.push_back(index);
        }
      }
    }
    EvaluatePending();
  }

  // The crossing a merged leaf keeps for its crossed edge e: that of the
  // edge's crossed half.
  const EdgeCrossing& CrossingOnLeafEdge(const CandidateCell& cell, int level, int e) const {
    const int half = 1 << (level - 1);
    const int base[3] = {cell.i / half, cell.j / half, cell.k / half};
    const int axis = e / 4, low = EdgeCorners(e)[0];
    int p[3] = {2 * (low & 1), 2 * ((low >> 1) & 1), 2 * ((low >> 2) & 1)};
    const bool start_inside = ((cell.lattice >> LatticeBit(p[0], p[1], p[2])) & 1u) != 0;
    int middle[3] = {p[0], p[1], p[2]};
    middle[axis] = 1;
    const bool middle_inside =
        ((cell.lattice >> LatticeBit(middle[0], middle[1], middle[2])) & 1u) != 0;
    if (middle_inside == start_inside) p[axis] = 1;  // the upper half is crossed
    return EdgeAt(level - 1, base[0] + p[0], base[1] + p[1], base[2] + p[2], axis);
  }

  // The finest level: each candidate cell's sign pattern, sheets and crossings, then its vertices.
  void FinestLevel() {
    if (!settings_.adaptive) {
      SampleQueued();
      for (int k = 0; k < size_[2]; ++k) {
        for (int j = 0; j < size_[1]; ++j) {
          for (int i = 0; i < size_[0]; ++i) {
            if (scratch_.candidate[(k * kBrick + j) * kBrick + i]) FindSheets(i, j, k);
          }
        }
      }
    } else {
      for (const CandidateCell& cell : scratch_.levels[0]) FindSheets(cell.i, cell.j, cell.k);
      scratch_.levels[0].clear();
    }
    const std::size_t first_edge = scratch_.edges.size();
    for (const PendingCell& cell : scratch_.cells) {
      for (int e = 0; e < 12; ++e) {
        if (cell.components.of_edge[e] < 0) continue;
        const int low = EdgeCorners(e)[0];
        AddEdge(0, cell.i + (low & 1), cell.j + ((low >> 1) & 1), cell.k + ((low >> 2) & 1), e / 4);
      }
    }
    SearchNewEdges(first_edge);
    for (const PendingCell& cell : scratch_.cells) PlaceVertices(cell);
    scratch_.cells.clear();
  }

  // The cell's sign pattern and its sheets.
  void FindSheets(int i, int j, int k) {
    const unsigned mask = SampledMask(i, j, k);
    if (mask == 0 || mask == 0xFF) return;
    unsigned join_inside = 0;
    for (int face = 0; face < 6; ++face) {
      if (FaceAmbiguous(mask, face) && FaceCentreInside(i, j, k, face)) join_inside |= 1u << face;
    }
    scratch_.cells.push_back({i, j, k, mask, join_inside, ComputeComponents(mask, join_inside)});
  }

  // Whether the centre of the cell's face is inside: an ambiguous face's
  // inside corners join there exactly when it is. Both cells of the face
  // sample the same point.
  bool FaceCentreInside(int i, int j, int k, int face) {
    const int axis = face / 2;
    const std::array<std::int64_t, 3> cell = GlobalCell(i, j, k);
    Vec3 centre;
    for (int a = 0; a < 3; ++a) {
      centre[a] = a == axis
                      ? grid_.Coordinate(a, cell[a] + face % 2)
                      : 0.5 * (grid_.Coordinate(a, cell[a]) + grid_.Coordinate(a, cell[a] + 1));
    }
    return IsInside(field_.Value(centre, result_.counts));
  }

  // The loops of a finest cell's sheets: their edge vertices and, for each
  // face piece, its chord's midpoint and, `with_surface_points`, its point
  // on the surface too, so that planes between the sheets hold whichever
  // the contour puts its face vertex at. (Where no planes part loops with
  // both, the cell keeps to the midpoints alone, and so does the contour.)
  void SheetLoops(const PendingCell& cell, const EdgeCrossing* const (&crossings)[12],
                  bool with_surface_points, std::vector<Vec3> (&loops)[kMaxSheets]) {
    const std::array<std::int64_t, 3> global = GlobalCell(cell.i, cell.j, cell.k);
    Vec3 edge_vertex[12];
    for (int e = 0; e < 12; ++e) {
      if (crossings[e] == nullptr) continue;
      const EdgeCrossing& c = *crossings[e];
      edge_vertex[e] = EdgeVertex(c.point, c.axis, c.start[c.axis], c.start[c.axis] + c.length,
                                  kInset * grid_.cell_size);
      loops[cell.components.of_edge[e]].push_back(edge_vertex[e]);
    }
    for (int face = 0; face < 6; ++face) {
      FacePiece pieces[2];
      const int n = FacePieces(cell.mask, face, ((cell.join_inside >> face) & 1u) != 0, pieces);
      const int axis = face / 2;
      const double plane = grid_.Coordinate(axis, global[axis] + face % 2);
      for (int p = 0; p < n; ++p) {
        const Vec3& p1 = edge_vertex[pieces[p].edges[0]];
        const Vec3& p2 = edge_vertex[pieces[p].edges[1]];
        std::vector<Vec3>& loop = loops[cell.components.of_edge[pieces[p].edges[0]]];
        loop.push_back(ChordPoint(p1, p2));
        if (with_surface_points) {
          loop.push_back(PiecePoint(field_, grid_, p1, p2, axis, plane, global, 1,
                                    n == 2 ? pieces[p].corner : -1, result_.counts));
        }
      }
    }
  }

  // One vertex per sheet, by the QEF of the sheet's crossings, kept inside the cell.
  void PlaceVertices(const PendingCell& cell) {
    const int i = cell.i, j = cell.j, k = cell.k;
    const Vec3 corner = PointAt(i, j, k);
    const double h = grid_.cell_size;
    Leaf leaf;
    leaf.key = CellKey(lo_[0] + i, lo_[1] + j, lo_[2] + k);
    leaf.morton = LocalMorton(i, j, k);
    leaf.level = 0;
    leaf.corner_mask = static_cast<std::uint8_t>(cell.mask);
    leaf.sheets = static_cast<std::uint8_t>(cell.components.count);
    leaf.join_faces = static_cast<std::uint8_t>(cell.join_inside);
    leaf.first_vertex = static_cast<std::uint32_t>(result_.vertices.size());
    leaf.first_edge_point = static_cast<std::uint32_t>(result_.edge_points.size());
    HermiteSample samples[kMaxSheets][12];
    int counts[kMaxSheets] = {0, 0, 0, 0};
    const EdgeCrossing* crossings[12] = {};
    for (int e = 0; e < 12; ++e) {
      const int sheet = cell.components.of_edge[e];
      if (sheet < 0) continue;
      leaf.sheet_of_edge &= ~(std::uint64_t{0xF} << (4 * e));
      leaf.sheet_of_edge |= static_cast<std::uint64_t>(sheet) << (4 * e);
      const int low = EdgeCorners(e)[0];
      const EdgeCrossing& crossing =
          EdgeAt(0, i + (low & 1), j + ((low >> 1) & 1), k + ((low >> 2) & 1), e / 4);
      crossings[e] = &crossing;
      samples[sheet][counts[sheet]++] = {(crossing.point - corner) * (1.0 / h), crossing.normal,
                                         crossing.has_normal};
      // Uniform meshes make each edge's vertex from the cell below it on
      // both other axes, whose upper edge it is (EdgeIndex(axis, 1, 1));
      // adaptive ones decide once every leaf is known.
      if (settings_.adaptive || e % 4 == 3) {
        result_.edge_points.push_back(crossing.point);
        leaf.stored_edges |= static_cast<std::uint16_t>(1u << e);
      }
    }
    Vec3 vertices[kMaxSheets];
    double errors[kMaxSheets] = {0, 0, 0, 0};
    const Vec3 low = {kInset, kInset, kInset}, high = {1 - kInset, 1 - kInset, 1 - kInset};
    for (int sheet = 0; sheet < cell.components.count; ++sheet) {
      Vec3 local = SolveQef(samples[sheet], counts[sheet]);
      bool inside = true;
      for (int a = 0; a < 3; ++a) inside = inside && local[a] >= low[a] && local[a] <= high[a];
      if (!inside) local = SolveQefInBox(samples[sheet], counts[sheet], low, high);
      vertices[sheet] = corner + local * h;
      errors[sheet] = MaxPlaneDistance(samples[sheet], counts[sheet], local) * h;
      // Only a flat patch's vertex on its plane is known to lie on the
      // surface; where planes meet, their meeting point may not.
      const bool on_surface =
          errors[sheet] <= kOnPlanes * h && SingleNormal(samples[sheet], counts[sheet]);
      if (!on_surface && field_.HasEnclosures()) {
        errors[sheet] = Settle(vertices[sheet], samples[sheet], counts[sheet], corner, h,
                               errors[sheet], corner + low * h, corner + high * h);
      }
    }
    if (cell.components.count > 1) {
      std::vector<Vec3> loops[kMaxSheets];
      SheetLoops(cell, crossings, true, loops);
      const Vec3 inner_low = corner + low * h, inner_high = corner + high * h;
      Vec3 placed[kMaxSheets];
      std::copy(vertices, vertices + kMaxSheets, placed);
      std::vector<HalfSpace> sides[kMaxSheets];
      if (!SeparateSheets(loops, cell.components.count, inner_low, inner_high, vertices, sides)) {
        std::copy(placed, placed + kMaxSheets, vertices);
        for (auto& side : sides) side.clear();
        std::vector<Vec3> chord_loops[kMaxSheets];
        SheetLoops(cell, crossings, false, chord_loops);
        SeparateSheets(chord_loops, cell.components.count, inner_low, inner_high, vertices, sides);
        leaf.chord_faces = 1;
      }
      for (int sheet = 0; sheet < cell.components.count; ++sheet) {
        if (vertices[sheet] == placed[sheet]) continue;
        // Moved off the surface: back onto it where its own side allows.
        errors[sheet] = FirstOrderDistance(vertices[sheet]);
        Vec3 found;
        if (errors[sheet] > kSearched * h &&
            NearestZeroSetPointInBox(field_, vertices[sheet], inner_low, inner_high, result_.counts,
                                     found) &&
            KeepsTo(sides[sheet], found)) {
          vertices[sheet] = found;
          errors[sheet] = FirstOrderDistance(found);
        }
      }
    }
    for (int sheet = 0; sheet < cell.components.count; ++sheet) {
      result_.vertices.push_back(vertices[sheet]);
      result_.max_error =
          std::max(result_.max_error, MeasuredError(vertices[sheet], errors[sheet]));
    }
    result_.leaves.push_back(leaf);
  }

  const ClippedField& field_;
  const Grid& grid_;
  const BuildSettings& settings_;
  Scratch& scratch_;
  BrickResult& result_;
  std::array<std::int64_t, 3> lo_;
  std::array<int, 3> size_;
};

void SortLeaves(BrickResult& result) {
  std::sort(result.leaves.begin(), result.leaves.end(),
            [](const Leaf& a, const Leaf& b) { return a.morton < b.morton; });
}

}  // namespace

void BuildBrick(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                Scratch& scratch, BrickResult& result) {
  OctreeBuilder builder(field, grid, settings, scratch, result);
  builder.AddCandidate(kBrickLevels, 0, 0, 0);
  builder.Run();
  SortLeaves(result);
}

void SplitLeaves(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                 const std::vector<std::uint32_t>& split, Scratch& scratch, BrickResult& result) {
  OctreeBuilder builder(field, grid, settings, scratch, result);
  std::vector<Leaf> kept;
  kept.reserve(result.leaves.size());
  std::size_t next = 0;
  for (std::uint32_t n = 0; n < result.leaves.size(); ++n) {
    const Leaf& leaf = result.leaves[n];
    if (next < split.size() && split[next] == n) {
      ++next;
      const std::array<std::int64_t, 3> cell = KeyCell(leaf.key);
      builder.AddChildren(leaf.level, static_cast<int>(cell[0] - result.brick[0] * kBrick),
                          static_cast<int>(cell[1] - result.brick[1] * kBrick),
                          static_cast<int>(cell[2] - result.brick[2] * kBrick), leaf.lattice);
    } else {
      kept.push_back(leaf);
    }
  }
  result.leaves = std::move(kept);
  builder.Run();
  SortLeaves(result);
}

}  // namespace zembra::toolkit::mesh
