#include "toolkit/mesh/contour.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "toolkit/mesh/cell_topology.h"
#include "toolkit/mesh/contour_points.h"
#include "toolkit/mesh/piece_point.h"
#include "toolkit/mesh/surface_distance.h"

namespace zembra::toolkit::mesh {

namespace {

// Position of quadrant q (bit 0: upper side along the first other axis,
// bit 1: along the second) in the counter-clockwise cycle (−,−), (+,−),
// (+,+), (−,+) of the two other axes.
constexpr int kCyclePosition[4] = {0, 1, 3, 2};

// An edge of the grid: its lowest cell indices, axis and level.
struct GridEdge {
  std::int64_t start[3];
  int axis;
  int level;
};

// The leaf's own edge `edge`.
GridEdge OwnEdge(const Leaf& leaf, int edge) {
  const std::array<std::int64_t, 3> c = KeyCell(leaf.key);
  GridEdge e{{c[0], c[1], c[2]}, edge / 4, leaf.level};
  const std::array<int, 2> other = OtherAxes(e.axis);
  e.start[other[0]] += (edge & 1) * (std::int64_t{1} << leaf.level);
  e.start[other[1]] += ((edge >> 1) & 1) * (std::int64_t{1} << leaf.level);
  return e;
}

// A vertex of the mesh: its index and position.
struct MeshVertex {
  std::uint32_t index;
  Vec3 position;
};

// A face of a leaf: normal to axis n, on the leaf's `side` (1: upper), in
// the plane at `plane`; the leaf's cube is `size` cells from grid cell c.
struct LeafFace {
  int n, side;
  std::array<std::int64_t, 3> c;
  std::int64_t size;
  double plane;
};

LeafFace FaceOf(const Grid& grid, const Leaf& leaf, int face) {
  LeafFace f{face / 2, face % 2, KeyCell(leaf.key), std::int64_t{1} << leaf.level, 0.0};
  f.plane = grid.Coordinate(f.n, f.side ? f.c[f.n] + f.size : f.c[f.n]);
  return f;
}

// Where the segment from a to b crosses the face's plane.
Vec3 PlaneCrossing(const LeafFace& f, const Vec3& a, const Vec3& b) {
  const double t = (f.plane - a[f.n]) / (b[f.n] - a[f.n]);
  return a + (b - a) * t;
}

// True when the point of the face's plane lies inside the face, a margin
// from its sides.
bool InsideFace(const Grid& grid, const LeafFace& f, const Vec3& m) {
  const double margin = kInset * grid.cell_size;
  for (int axis = 0; axis < 3; ++axis) {
    if (axis == f.n) continue;
    const double lo = grid.Coordinate(axis, f.c[axis]) + margin;
    const double hi = grid.Coordinate(axis, f.c[axis] + f.size) - margin;
    if (!(m[axis] >= lo && m[axis] <= hi)) return false;
  }
  return true;
}

// The neighbour's sheet at the leaf's edge e across the face normal to n:
// between finest cells, that of the same edge seen from across; else the
// neighbour's only one.
int SheetAcross(const Leaf& leaf, const Leaf& other, int e, int n) {
  if (other.level != leaf.level || other.level != 0) return 0;
  const std::array<int, 2> axes = OtherAxes(e / 4);
  return other.Sheet(e ^ (axes[0] == n ? 1 : 2));
}

// Whether, around the leaf's edge e, the triangle goes from the leaf's
// sheet vertex to the neighbour's across the face normal to n (else the
// other way): the cycle's direction that gives an outward normal.
bool OwnSheetFirst(unsigned corner_mask, int e, int n) {
  const int axis = e / 4;
  const std::array<int, 2> axes = OtherAxes(axis);
  const int own_quadrant = (1 - (e & 1)) + 2 * (1 - ((e >> 1) & 1));
  const int other_quadrant = own_quadrant ^ (axes[0] == n ? 1 : 2);
  const bool low_inside = ((corner_mask >> EdgeCorners(e)[0]) & 1u) != 0;
  const bool forward = (axis == 1) != low_inside;
  const int next = (kCyclePosition[own_quadrant] + (forward ? 1 : 3)) % 4;
  return next == kCyclePosition[other_quadrant];
}

class Contourer {
 public:
  Contourer(const ClippedField* field, const Grid& grid, const LeafIndex& index, bool uniform,
            ContourMemory& memory, BrickResult& brick)
      : field_(field),
        grid_(grid),
        index_(index),
        uniform_(uniform),
        memory_(memory),
        brick_(brick),
        dense_(brick.leaves.size() > kDenseLeaves) {
    if (dense_) IndexLeaves();
  }

  void MakeEdgeVertices() {
    brick_.edge_vertices.clear();
    for (Leaf& leaf : brick_.leaves) {
      leaf.emitted_edges = 0;
      leaf.first_edge_vertex = static_cast<std::uint32_t>(brick_.edge_vertices.size());
      for (int e = 0; e < 12; ++e) {
        if (!EdgeCrossed(leaf.corner_mask, e)) continue;
        if (uniform_ ? e % 4 != 3 : !Emits(leaf, e)) continue;
        const int point =
            std::popcount(static_cast<unsigned>(leaf.stored_edges) & ((1u << e) - 1u));
        const GridEdge edge = OwnEdge(leaf, e);
        const double lo = grid_.Coordinate(edge.axis, edge.start[edge.axis]);
        const double hi =
            grid_.Coordinate(edge.axis, edge.start[edge.axis] + (std::int64_t{1} << edge.level));
        brick_.edge_vertices.push_back(EdgeVertex(
            brick_.edge_points[leaf.first_edge_point + static_cast<std::uint32_t>(point)],
            edge.axis, lo, hi, kInset * grid_.cell_size));
        leaf.emitted_edges |= static_cast<std::uint16_t>(1u << e);
      }
    }
  }

  void MakeTriangles(double searched_error) {
    searched_error_ = searched_error;
    brick_.triangles.clear();
    brick_.face_vertices.clear();
    for (const Leaf& leaf : brick_.leaves) {
      for (int face = 0; face < 6; ++face) FaceTriangles(leaf, face);
    }
  }

 private:
  // Past this many leaves a brick's lookups are many enough to pay for a
  // dense map of its cells; below, each searches the brick's leaves.
  static constexpr std::size_t kDenseLeaves = 16;

  // A dense map from the brick's cells to the leaves covering them, for the
  // lookups that stay inside the brick (most of them).
  void IndexLeaves() {
    std::fill(memory_.cell_index.begin(), memory_.cell_index.end(), -1);
    for (std::size_t n = 0; n < brick_.leaves.size(); ++n) {
      const Leaf& leaf = brick_.leaves[n];
      const std::array<std::int64_t, 3> c = KeyCell(leaf.key);
      const int i = static_cast<int>(c[0] - brick_.brick[0] * kBrick);
      const int j = static_cast<int>(c[1] - brick_.brick[1] * kBrick);
      const int k = static_cast<int>(c[2] - brick_.brick[2] * kBrick);
      const int size = leaf.Size();
      for (int z = k; z < k + size; ++z) {
        for (int y = j; y < j + size; ++y) {
          std::fill_n(&memory_.cell_index[(z * kBrick + y) * kBrick + i], size,
                      static_cast<std::int32_t>(n));
        }
      }
    }
  }

  LeafRef Find(std::int64_t i, std::int64_t j, std::int64_t k) const {
    const std::int64_t bi = brick_.brick[0] * kBrick, bj = brick_.brick[1] * kBrick,
                       bk = brick_.brick[2] * kBrick;
    if (i >= bi && i < bi + kBrick && j >= bj && j < bj + kBrick && k >= bk && k < bk + kBrick) {
      if (!dense_) {
        const Leaf* leaf = brick_.LeafAt(static_cast<int>(i - bi), static_cast<int>(j - bj),
                                         static_cast<int>(k - bk));
        return leaf == nullptr ? LeafRef{} : LeafRef{&brick_, leaf};
      }
      const std::int32_t n = memory_.cell_index[((k - bk) * kBrick + (j - bj)) * kBrick + (i - bi)];
      return n < 0 ? LeafRef{} : LeafRef{&brick_, &brick_.leaves[static_cast<std::size_t>(n)]};
    }
    return index_.Find(i, j, k);
  }

  // The leaves around an edge, by quadrant (bit 0: upper side along the
  // first other axis, bit 1: along the second). A balanced octree splits
  // the cube of the edge's size in each quadrant at most once, so the leaf
  // at the edge's start, or failing that at its middle, is the finest there
  // (where the start's cell is empty, a leaf may still touch the second half).
  std::array<LeafRef, 4> Ring(const GridEdge& edge) const {
    const std::array<int, 2> other = OtherAxes(edge.axis);
    std::array<LeafRef, 4> ring;
    for (int q = 0; q < 4; ++q) {
      std::int64_t cell[3] = {edge.start[0], edge.start[1], edge.start[2]};
      cell[other[0]] -= (q & 1) ? 0 : 1;
      cell[other[1]] -= (q & 2) ? 0 : 1;
      ring[q] = Find(cell[0], cell[1], cell[2]);
      if (edge.level > 0 && (!ring[q] || ring[q].Level() >= edge.level)) {
        cell[edge.axis] += std::int64_t{1} << (edge.level - 1);
        const LeafRef middle = Find(cell[0], cell[1], cell[2]);
        if (middle && (!ring[q] || middle.Level() < edge.level)) ring[q] = middle;
      }
    }
    return ring;
  }

  // True when the leaf makes the vertex of its own edge: no finer leaf
  // splits the edge, and no leaf of the same size comes before it in
  // quadrant order.
  bool Emits(const Leaf& leaf, int e) const {
    const std::array<LeafRef, 4> ring = Ring(OwnEdge(leaf, e));
    const int own = (1 - (e & 1)) + 2 * (1 - ((e >> 1) & 1));
    for (int q = 0; q < 4; ++q) {
      if (ring[q] && ring[q].Level() < leaf.level) return false;
    }
    for (int q = 0; q < own; ++q) {
      if (ring[q] && ring[q].Level() == leaf.level) return false;
    }
    return true;
  }

  // The vertex of a minimal edge, made by the first leaf of its size around it.
  MeshVertex EdgeVertexOf(const GridEdge& edge, const std::array<LeafRef, 4>& ring) const {
    for (int q = 0; q < 4; ++q) {
      if (!ring[q] || ring[q].Level() != edge.level) continue;
      const Leaf& owner = *ring[q].leaf;
      const int e = edge.axis * 4 + (1 - (q & 1)) + 2 * (1 - ((q >> 1) & 1));
      const std::uint32_t local =
          owner.first_edge_vertex +
          static_cast<std::uint32_t>(
              std::popcount(static_cast<unsigned>(owner.emitted_edges) & ((1u << e) - 1u)));
      const BrickResult& brick = *ring[q].brick;
      return {brick.vertex_offset + static_cast<std::uint32_t>(brick.vertices.size()) + local,
              brick.edge_vertices[local]};
    }
    return {0, {}};  // cannot happen for a balanced octree
  }

  // The vertex on the leaf's crossed edge `e`: the edge's own, or that of
  // its crossed half where a finer leaf splits it.
  MeshVertex CrossingVertex(const Leaf& leaf, int e) const {
    GridEdge edge = OwnEdge(leaf, e);
    if (uniform_) {
      const std::array<int, 2> other = OtherAxes(edge.axis);
      std::int64_t cell[3] = {edge.start[0], edge.start[1], edge.start[2]};
      cell[other[0]] -= 1;
      cell[other[1]] -= 1;
      std::array<LeafRef, 4> ring;
      ring[0] = Find(cell[0], cell[1], cell[2]);
      return EdgeVertexOf(edge, ring);
    }
    std::array<LeafRef, 4> ring = Ring(edge);
    bool split = false;
    for (const LeafRef& around : ring) split = split || (around && around.Level() < leaf.level);
    if (!split) return EdgeVertexOf(edge, ring);
    const int low = EdgeCorners(e)[0];
    int p[3] = {2 * (low & 1), 2 * ((low >> 1) & 1), 2 * ((low >> 2) & 1)};
    const bool start_inside = ((leaf.lattice >> LatticeBit(p[0], p[1], p[2])) & 1u) != 0;
    p[edge.axis] = 1;
    const bool middle_inside = ((leaf.lattice >> LatticeBit(p[0], p[1], p[2])) & 1u) != 0;
    --edge.level;
    if (middle_inside == start_inside) edge.start[edge.axis] += std::int64_t{1} << edge.level;
    return EdgeVertexOf(edge, Ring(edge));
  }

  MeshVertex SheetVertex(const LeafRef& ref, int sheet) const {
    const std::uint32_t local = ref.leaf->first_vertex + static_cast<std::uint32_t>(sheet);
    return {ref.brick->vertex_offset + local, ref.brick->vertices[local]};
  }

  void Add(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    brick_.triangles.push_back({a, b, c});
  }

  // A face vertex counts in the measured error too (a chord's midpoint can
  // lie well off the surface), measured as the octree's vertices are.
  void NoteError(const Vec3& m) {
    double value;
    Vec3 gradient;
    if (!field_->ValueAndGradient(m, value, gradient, brick_.counts)) return;
    const double length = Length(gradient);
    if (!(length > 0.0)) return;
    brick_.max_error =
        std::max(brick_.max_error,
                 MeasuredVertexError(*field_, m, std::fabs(value) / length, searched_error_,
                                     kMeasuredErrorReach * grid_.cell_size, brick_.counts));
  }

  // The piece's point on the surface, inside the face (see PiecePoint).
  Vec3 SurfacePoint(const LeafFace& f, const Vec3& p1, const Vec3& p2, int corner) {
    return PiecePoint(*field_, grid_, p1, p2, f.n, f.plane, f.c, f.size, corner, brick_.counts);
  }

  std::uint32_t AddFaceVertex(const Vec3& m) {
    const std::uint32_t tagged =
        kFaceVertexTag | static_cast<std::uint32_t>(brick_.face_vertices.size());
    brick_.face_vertices.push_back(m);
    NoteError(m);
    return tagged;
  }

  // The triangles of the contour pieces on the leaf's face, when the leaf
  // owns the face: the cell across is of its size (and the face is its
  // upper one) or larger.
  void FaceTriangles(const Leaf& leaf, int face) {
    const LeafFace f = FaceOf(grid_, leaf, face);
    std::int64_t across[3] = {f.c[0], f.c[1], f.c[2]};
    across[f.n] += f.side ? f.size : -1;
    const LeafRef neighbour = Find(across[0], across[1], across[2]);
    if (!neighbour || neighbour.Level() < leaf.level) return;
    if (neighbour.Level() == leaf.level && f.side == 0) return;
    const bool join = neighbour.Level() == leaf.level && ((leaf.join_faces >> face) & 1u) != 0;
    FacePiece pieces[2];
    const int count = FacePieces(leaf.corner_mask, face, join, pieces);
    for (int p = 0; p < count; ++p) PieceTriangles(leaf, neighbour, f, pieces[p], count);
  }

  // The triangles of one of the face's `count` contour pieces: at each of
  // its edge vertices one joining the two leaves' sheet vertices, or two
  // around a face vertex.
  void PieceTriangles(const Leaf& leaf, const LeafRef& neighbour, const LeafFace& f,
                      const FacePiece& piece, int count) {
    const Leaf& other = *neighbour.leaf;
    const int e1 = piece.edges[0], e2 = piece.edges[1];
    const MeshVertex a = SheetVertex({&brick_, &leaf}, leaf.level == 0 ? leaf.Sheet(e1) : 0);
    const MeshVertex b = SheetVertex(neighbour, SheetAcross(leaf, other, e1, f.n));
    const MeshVertex p1 = CrossingVertex(leaf, e1), p2 = CrossingVertex(leaf, e2);
    // The segment between the sheet vertices crosses the face's plane
    // inside the face when the cells are of one size; otherwise it is
    // checked, and a face vertex is put in where it leaves the face.
    bool face_vertex = count == 2 || leaf.sheets > 1 || other.sheets > 1;
    Vec3 m;
    if (face_vertex && (leaf.chord_faces != 0 || other.chord_faces != 0)) {
      m = ChordPoint(p1.position, p2.position);
    } else if (face_vertex) {
      // Cells of several sheets parted their sheets with this point among
      // others; the two pieces of one face keep to their corners' halves.
      m = SurfacePoint(f, p1.position, p2.position, count == 2 ? piece.corner : -1);
    } else if (other.level != leaf.level) {
      m = PlaneCrossing(f, a.position, b.position);
      face_vertex = !InsideFace(grid_, f, m);
      if (face_vertex) m = SurfacePoint(f, p1.position, p2.position, -1);
    }
    const std::uint32_t mid = face_vertex ? AddFaceVertex(m) : 0;
    for (const auto& [e, end] : {std::pair{e1, p1}, std::pair{e2, p2}}) {
      const bool own_first = OwnSheetFirst(leaf.corner_mask, e, f.n);
      const std::uint32_t first = own_first ? a.index : b.index;
      const std::uint32_t second = own_first ? b.index : a.index;
      if (face_vertex) {
        Add(end.index, first, mid);
        Add(end.index, mid, second);
      } else {
        Add(end.index, first, second);
      }
    }
  }

  const ClippedField* field_;
  const Grid& grid_;
  const LeafIndex& index_;
  const bool uniform_;
  ContourMemory& memory_;
  BrickResult& brick_;
  const bool dense_;  // the brick's own lookups through memory_.cell_index
  double searched_error_ = 0.0;
};

}  // namespace

void MakeEdgeVertices(const Grid& grid, const LeafIndex& index, bool uniform, ContourMemory& memory,
                      BrickResult& brick) {
  Contourer(nullptr, grid, index, uniform, memory, brick).MakeEdgeVertices();
}

void MakeTriangles(const ClippedField& field, const Grid& grid, const LeafIndex& index,
                   bool uniform, double searched_error, ContourMemory& memory, BrickResult& brick) {
  Contourer(&field, grid, index, uniform, memory, brick).MakeTriangles(searched_error);
}

}  // namespace zembra::toolkit::mesh
