/*
 * Turns the crossed grid edges of one brick into triangles. Run maps the brick's cells into the
 * scratch, collects one vertex from each of the four cells around an owned edge, winds the quad
 * and picks a diagonal; bent quads wait until one batched field call settles them, and only then
 * are triangles appended. Cells in other bricks are looked up by hash and binary search, so every
 * brick's cells must be sorted by key, and its vertices and vertex_offset final, before the first
 * call. Output goes only to the given brick's triangles and counts, and to the scratch.
 */
#include "mesh/quads.h"

#include <algorithm>
#include <cmath>

namespace zembra::tool::mesh {

namespace {

constexpr double kFlatQuad = 0.01;        // quads flatter than this (in cells) need no test

// The pair is in ascending order, and Run passes its bits to EdgeIndex in the same order; changing
// it would also upset the winding rule.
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
      // The key holds x in bits 0 to 20, y in bits 21 to 41 and z above them: 5 + (3 << 21)
      // unpacks to (5, 3, 0).
      const std::int64_t c[3] = {static_cast<std::int64_t>(cell.key & 0x1FFFFF),
                                 static_cast<std::int64_t>((cell.key >> 21) & 0x1FFFFF),
                                 static_cast<std::int64_t>(cell.key >> 42)};
      for (int axis = 0; axis < 3; ++axis) {
        // Of the four cells around an edge, only the lowest sees it at position (1, 1), so no edge
        // yields two quads.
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
          // A neighbour one step up sees the same edge on its lower side, so the bit flips: offset
          // (1, 0) asks for the edge at (0, 1).
          const int neighbour_edge = EdgeIndex(axis, 1 - offsets[q][0], 1 - offsets[q][1]);
          complete = Vertex(brick, scratch, n, neighbour_edge, quad.index[q], quad.p[q]);
        }
        if (!complete) continue;  // cannot happen for a consistent grid
        const std::array<int, 2> ends = EdgeCorners(edge);
        const bool low_inside = ((cell.corner_mask >> ends[0]) & 1u) != 0;
        // other[0] × other[1] is +axis except for axis 1 (x × z = −y).
        if ((axis == 1) == low_inside) {
          // Exchanging corners 1 and 3 reverses the loop but keeps both diagonals, so the normal
          // points from the inside end to the outside one. On axis 0 with the low end inside, y ×
          // z = +x already does, and nothing is swapped.
          std::swap(quad.index[1], quad.index[3]);
          std::swap(quad.p[1], quad.p[3]);
        }
        ChooseSplit(quad);
        quads_.push_back(quad);
      }
    }
    SettleBentQuads(brick, scratch);
    // Both splits follow the quad's cyclic order, so its winding carries over to the two
    // triangles.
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
    // Entry q of `index` and entry q of `p` describe the same corner, so the two arrays must be
    // reordered together.
    std::uint32_t index[4];
    Vec3 p[4];
    bool split02 = true;
    bool bent = false;  // decided by the field at the diagonals' midpoints
  };

  // A dense map from the brick's cells to their records, for the lookups
  // that stay inside the brick (most of them).
  static void IndexCells(const BrickResult& brick, Scratch& scratch) {
    // −1 marks a cell without a record. The whole map is reset because the scratch may still hold
    // another brick's entries.
    std::fill(scratch.cell_index.begin(), scratch.cell_index.end(), -1);
    for (std::size_t r = 0; r < brick.cells.size(); ++r) {
      scratch.cell_index[LocalCell(brick, brick.cells[r].key)] = static_cast<std::int32_t>(r);
    }
  }

  // Offset of a cell within its brick, x running fastest: local (1, 2, 0) gives 2 · kBrick + 1.
  // The key must belong to `brick`, or the index leaves the map.
  static int LocalCell(const BrickResult& brick, Key key) {
    const int i = static_cast<int>((key & 0x1FFFFF) - brick.brick[0] * kBrick);
    const int j = static_cast<int>(((key >> 21) & 0x1FFFFF) - brick.brick[1] * kBrick);
    const int k = static_cast<int>((key >> 42) - brick.brick[2] * kBrick);
    return (k * kBrick + j) * kBrick + i;
  }

  // Looks up the vertex of the sheet that crosses `edge` in cell n. Returns false, leaving the
  // outputs untouched, when the cell is outside the grid, has no record or has no sheet at that
  // edge.
  bool Vertex(const BrickResult& own, const Scratch& scratch, const std::int64_t n[3], int edge,
              std::uint32_t& index, Vec3& position) const {
    std::int64_t b[3];
    for (int a = 0; a < 3; ++a) {
      // Tested before dividing, since integer division rounds towards zero and could put a
      // negative coordinate in brick 0.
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
      // Brick coordinates are packed into a key the same way as cell coordinates.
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
    // A cell's sheets have consecutive vertices from first_vertex; adding vertex_offset turns the
    // brick's numbering into the mesh's.
    const std::uint32_t local = cell->first_vertex + static_cast<std::uint32_t>(sheet);
    index = brick->vertex_offset + local;
    position = brick->vertices[local];
    return true;
  }

  // Negating the comparison makes a NaN area count as degenerate, as a zero one does.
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
    // d02 × d13 is perpendicular to both diagonals, so projecting the gap between their midpoints
    // on it measures how far the quad is from planar. Parallel or zero diagonals have no such
    // normal and count as flat.
    const double length = std::sqrt(Dot(normal, normal));
    const double bend =
        length > 0.0 ? std::fabs(Dot(Sub(Midpoint(p[1], p[3]), Midpoint(p[0], p[2])), normal)) / length
                     : 0.0;
    quad.split02 = Dot(d02, d02) <= Dot(d13, d13);
    // With a cell size of 0.5, a bend above 0.005 marks the quad; the length-based choice is then
    // provisional.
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
    // Walks the quads in the order the midpoints were written, so out[q] belongs to diagonal 02
    // and out[q + 1] to 13.
    for (Quad& quad : quads_) {
      if (!quad.bent) continue;
      const double f02 = std::fabs(scratch.out[q]);
      const double f13 = std::fabs(scratch.out[q + 1]);
      q += 2;
      // A tie or a NaN keeps diagonal 02.
      quad.split02 = !(f13 < f02);
    }
  }

  const ClippedField& field_;
  const Grid& grid_;
  std::vector<BrickResult>& bricks_;
  const std::unordered_map<Key, std::uint32_t>& brick_index_;
  std::vector<Quad> quads_;
};

}  // namespace

void TriangulateBrick(const ClippedField& field, const Grid& grid, std::vector<BrickResult>& bricks,
                      const std::unordered_map<Key, std::uint32_t>& brick_index, Scratch& scratch,
                      BrickResult& brick) {
  // The maker lives only for this call, so the references it stores cannot outlast the arguments.
  QuadMaker(field, grid, bricks, brick_index).Run(brick, scratch);
}

}  // namespace zembra::tool::mesh
