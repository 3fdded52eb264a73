#include "toolkit/mesh/merged_cells.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "toolkit/mesh/cell_topology.h"
#include "toolkit/mesh/contour_points.h"
#include "toolkit/mesh/qef.h"
#include "toolkit/mesh/vertex_placement.h"

namespace zembra::toolkit::mesh {

namespace {

// The most edges between neighbouring points of a 3 × 3 × 3 lattice.
constexpr int kLatticeEdges = 54;

// The lattice of a cell at `level` (≥ 1): its children's corners.
std::uint32_t Lattice(BrickSampler& sampler, const CandidateCell& cell, int level) {
  const int half = 1 << (level - 1);
  std::uint32_t lattice = 0;
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        if (sampler.Inside(cell.i + x * half, cell.j + y * half, cell.k + z * half))
          lattice |= 1u << LatticeBit(x, y, z);
      }
    }
  }
  return lattice;
}

// Calls visit(x, y, z, axis) for every edge between neighbouring lattice
// points (x, y, z the lower end, in half cells) that the surface crosses.
template <class Visit>
void ForCrossedLatticeEdges(std::uint32_t lattice, const Visit& visit) {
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

// The crossing a merged leaf keeps for its crossed edge e: that of the
// edge's crossed half.
const EdgeCrossing& CrossingOnLeafEdge(const BrickEdges& edges, const CandidateCell& cell,
                                       int level, int e) {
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
  return edges.At(level - 1, base[0] + p[0], base[1] + p[1], base[2] + p[2], axis);
}

// One level of the search for hidden surface: cells (of levels ≥ 1, inside
// the grid) and whether their corners are inside.
struct SearchLevel {
  std::vector<CellAt> cells;
  std::vector<std::uint8_t> inside;

  void Add(const BrickSampler& sampler, const CellAt& at, bool at_inside) {
    if (at.level == 0 || sampler.BeyondGrid(at.i, at.j, at.k)) return;
    cells.push_back(at);
    inside.push_back(at_inside);
  }
};

// Keeps the level's cells whose enclosure holds zero and samples their
// lattices, each in one batch; true when one of them has a corner of the
// other sign.
bool OtherSignIn(BrickSampler& sampler, SearchLevel& level, std::vector<std::uint8_t>& held) {
  held.resize(level.cells.size());
  sampler.MayHoldSurface(level.cells.data(), level.cells.size(), held.data());
  std::size_t kept = 0;
  for (std::size_t n = 0; n < level.cells.size(); ++n) {
    if (held[n]) level.cells[kept] = level.cells[n], level.inside[kept++] = level.inside[n];
  }
  level.cells.resize(kept), level.inside.resize(kept);
  sampler.SampleLattices(level.cells.data(), kept);
  for (std::size_t n = 0; n < kept; ++n) {
    const CellAt& at = level.cells[n];
    const int step = 1 << (at.level - 1);
    for (int p = 0; p < 27; ++p) {
      if (sampler.Inside(at.i + p % 3 * step, at.j + p / 3 % 3 * step, at.k + p / 9 * step) !=
          (level.inside[n] != 0)) {
        return true;
      }
    }
  }
  return false;
}

// True when a child of the cell that its lattice shows uncrossed holds a
// finest corner of the other sign: a small part the merged leaf would drop,
// though the finest cells find it. Branch and bound, a level at a time: only
// sub-cells whose enclosure holds zero have their children's corners
// sampled, and a corner of the other sign ends the search. In any order,
// the answer is whether some cell the search reaches has one.
bool HidesSurface(BrickSampler& sampler, const CandidateCell& cell, int level) {
  SearchLevel current, next;
  std::vector<std::uint8_t> held;
  const int half = 1 << (level - 1);
  for (int c = 0; c < 8; ++c) {
    const int cx = c & 1, cy = (c >> 1) & 1, cz = (c >> 2) & 1;
    const unsigned mask = ChildMask(cell.lattice, cx, cy, cz);
    if (mask != 0 && mask != 0xFF) continue;
    next.Add(sampler, {level - 1, cell.i + cx * half, cell.j + cy * half, cell.k + cz * half},
             mask == 0xFF);
  }
  while (!next.cells.empty()) {
    std::swap(current, next);
    next.cells.clear(), next.inside.clear();
    if (OtherSignIn(sampler, current, held)) return true;
    for (std::size_t n = 0; n < current.cells.size(); ++n) {
      const CellAt& at = current.cells[n];
      const int step = 1 << (at.level - 1);
      for (int c = 0; c < 8; ++c) {
        next.Add(sampler,
                 {at.level - 1, at.i + (c & 1) * step, at.j + ((c >> 1) & 1) * step,
                  at.k + ((c >> 2) & 1) * step},
                 current.inside[n] != 0);
      }
    }
  }
  return false;
}

// The tangent planes of the crossings on the children's edges, in units of
// the cell of `size` from `corner`; −1 when one has no normal.
int ChildPlanes(const BrickEdges& edges, const CandidateCell& cell, int level, const Vec3& corner,
                double size, HermiteSample (&samples)[kLatticeEdges]) {
  const int half = 1 << (level - 1);
  int count = 0;
  bool normals = true;
  const int base[3] = {cell.i / half, cell.j / half, cell.k / half};
  ForCrossedLatticeEdges(cell.lattice, [&](int x, int y, int z, int axis) {
    const EdgeCrossing& edge = edges.At(level - 1, base[0] + x, base[1] + y, base[2] + z, axis);
    normals = normals && edge.has_normal;
    samples[count++] = {(edge.point - corner) * (1.0 / size), edge.normal, edge.has_normal};
  });
  return normals ? count : -1;
}

// The cell's one vertex and its error: the QEF vertex of its children's
// planes, inside the cell and within the tolerance of every plane, moved
// onto the surface where they meet off it. False when there is none.
bool FitVertex(const FieldProbe& probe, double tolerance, const BrickEdges& edges,
               const CandidateCell& cell, int level, const Vec3& corner, Vec3& vertex,
               double& error) {
  const double h = probe.cell_size;
  const double size = static_cast<double>(1 << level) * h;
  HermiteSample samples[kLatticeEdges];
  const int count = ChildPlanes(edges, cell, level, corner, size, samples);
  if (count < 0) return false;
  const Vec3 local = SolveQef(samples, count);
  const double inset = kInset / static_cast<double>(1 << level);
  for (int a = 0; a < 3; ++a) {
    if (!(local[a] >= inset && local[a] <= 1.0 - inset)) return false;
  }
  error = MaxPlaneDistance(samples, count, local) * size;
  if (error > tolerance) return false;
  vertex = corner + local * size;
  const Vec3 margin = {kInset * h, kInset * h, kInset * h};
  if (!(error <= kOnPlanes * h && SingleNormal(samples, count))) {
    const double settled = Settle(probe, {samples, count, corner, size}, error, corner + margin,
                                  corner + Vec3{size, size, size} - margin, vertex);
    if (probe.field.HasEnclosures()) error = settled;
  }
  return true;
}

// The crossings on the leaf's own crossed edges, into `points`. The
// triangles join the vertex to them: their chords must keep to the
// tolerance too, where the surface bends away from its tangent planes.
bool ChordsFit(const FieldProbe& probe, double tolerance, const BrickEdges& edges,
               const CandidateCell& cell, int level, unsigned corner_mask, const Vec3& vertex,
               Vec3 (&points)[12]) {
  for (int e = 0; e < 12; ++e) {
    if (!EdgeCrossed(corner_mask, e)) continue;
    points[e] = CrossingOnLeafEdge(edges, cell, level, e).point;
    if (probe.field.HasEnclosures() &&
        FirstOrderDistance(probe, ChordPoint(vertex, points[e])) > tolerance) {
      return false;
    }
  }
  return true;
}

void AddMergedLeaf(const BrickSampler& sampler, const CandidateCell& cell, int level,
                   unsigned corner_mask, const Vec3& vertex, const Vec3 (&points)[12],
                   BrickResult& result) {
  Leaf leaf;
  leaf.key = sampler.KeyOf(cell.i, cell.j, cell.k);
  leaf.morton = LocalMorton(cell.i, cell.j, cell.k);
  leaf.level = static_cast<std::uint8_t>(level);
  leaf.corner_mask = static_cast<std::uint8_t>(corner_mask);
  leaf.sheets = 1;
  leaf.lattice = cell.lattice;
  leaf.first_vertex = static_cast<std::uint32_t>(result.vertices.size());
  leaf.first_edge_point = static_cast<std::uint32_t>(result.edge_points.size());
  result.vertices.push_back(vertex);
  for (int e = 0; e < 12; ++e) {
    if (!EdgeCrossed(corner_mask, e)) continue;
    leaf.sheet_of_edge &= ~(std::uint64_t{0xF} << (4 * e));
    result.edge_points.push_back(points[e]);
    leaf.stored_edges |= static_cast<std::uint16_t>(1u << e);
  }
  result.leaves.push_back(leaf);
}

}  // namespace

void SampleCandidates(const BuildInputs& inputs, BrickSampler& sampler, BrickEdges& edges,
                      int level, std::vector<CandidateCell>& cells, EvaluationCounts& counts) {
  const int half = 1 << (level - 1);
  for (const CandidateCell& cell : cells) {
    for (int z = 0; z < 3; ++z) {
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x)
          sampler.Queue(cell.i + x * half, cell.j + y * half, cell.k + z * half);
      }
    }
  }
  sampler.SampleQueued();
  const std::size_t first_edge = edges.Count();
  for (CandidateCell& cell : cells) {
    cell.lattice = Lattice(sampler, cell, level);
    cell.tested = LatticeIsOneDisk(cell.lattice);
    if (!cell.tested) continue;
    const int base[3] = {cell.i / half, cell.j / half, cell.k / half};
    ForCrossedLatticeEdges(cell.lattice, [&](int x, int y, int z, int axis) {
      edges.Add(sampler, level - 1, base[0] + x, base[1] + y, base[2] + z, axis);
    });
  }
  edges.Search(inputs.field, inputs.settings.scale, first_edge, counts);
}

bool MergeCell(const BuildInputs& inputs, BrickSampler& sampler, const BrickEdges& edges, int level,
               const CandidateCell& cell, BrickResult& result) {
  const FieldProbe probe{inputs.field, inputs.grid.cell_size, result.counts};
  const double tolerance = inputs.settings.tolerance;
  Vec3 vertex;
  double error = 0.0;
  if (!FitVertex(probe, tolerance, edges, cell, level, sampler.PointAt(cell.i, cell.j, cell.k),
                 vertex, error)) {
    return false;
  }
  const unsigned corner_mask = CoarseMask(cell.lattice);
  Vec3 points[12];
  if (!ChordsFit(probe, tolerance, edges, cell, level, corner_mask, vertex, points)) return false;
  if (HidesSurface(sampler, cell, level)) return false;
  result.max_error = std::max(result.max_error,
                              MeasuredError(probe, inputs.settings.searched_error, vertex, error));
  AddMergedLeaf(sampler, cell, level, corner_mask, vertex, points, result);
  return true;
}

}  // namespace zembra::toolkit::mesh
