#include "toolkit/mesh/finest_cells.h"

#include <algorithm>

#include "toolkit/mesh/contour_points.h"
#include "toolkit/mesh/piece_point.h"
#include "toolkit/mesh/qef.h"
#include "toolkit/mesh/sheet_parting.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/mesh/vertex_placement.h"

namespace zembra::toolkit::mesh {

namespace {

// Where a finest cell's vertices may lie, in units of the cell from its corner.
constexpr Vec3 kLow = {kInset, kInset, kInset};
constexpr Vec3 kHigh = {1 - kInset, 1 - kInset, 1 - kInset};

// A finest cell's vertices being placed: where the cell lies, its sheets'
// crossings, and the vertices so far with their errors.
struct CellVertices {
  const PendingCell& cell;
  std::array<std::int64_t, 3> global;          // its grid indices
  Vec3 corner;                                 // its lowest corner
  HermiteSample samples[kMaxSheets][12] = {};  // each sheet's crossings, in units of the cell
  int sample_count[kMaxSheets] = {0, 0, 0, 0};
  const EdgeCrossing* crossings[12] = {};  // by edge; nullptr where not crossed
  Vec3 vertices[kMaxSheets] = {};
  double errors[kMaxSheets] = {0, 0, 0, 0};
};

// Whether the centre of the cell's face is inside: an ambiguous face's
// inside corners join there exactly when it is. Both cells of the face
// sample the same point.
bool FaceCentreInside(const BuildInputs& inputs, const std::array<std::int64_t, 3>& cell, int face,
                      EvaluationCounts& counts) {
  const Grid& grid = inputs.grid;
  const int axis = face / 2;
  Vec3 centre;
  for (int a = 0; a < 3; ++a) {
    centre[a] = a == axis ? grid.Coordinate(a, cell[a] + face % 2)
                          : 0.5 * (grid.Coordinate(a, cell[a]) + grid.Coordinate(a, cell[a] + 1));
  }
  return IsInside(inputs.field.Value(centre, counts));
}

// The cell's leaf, before its crossings and vertices.
Leaf FinestLeaf(const BrickSampler& sampler, const PendingCell& cell, const BrickResult& result) {
  Leaf leaf;
  leaf.key = sampler.KeyOf(cell.i, cell.j, cell.k);
  leaf.morton = LocalMorton(cell.i, cell.j, cell.k);
  leaf.level = 0;
  leaf.corner_mask = static_cast<std::uint8_t>(cell.mask);
  leaf.sheets = static_cast<std::uint8_t>(cell.components.count);
  leaf.join_faces = static_cast<std::uint8_t>(cell.join_inside);
  leaf.first_vertex = static_cast<std::uint32_t>(result.vertices.size());
  leaf.first_edge_point = static_cast<std::uint32_t>(result.edge_points.size());
  return leaf;
}

// The crossings on the cell's edges, by sheet; the leaf keeps those whose
// mesh vertex it may make.
void GatherCrossings(const BrickEdges& edges, bool adaptive, double h, CellVertices& work,
                     Leaf& leaf, BrickResult& result) {
  const PendingCell& cell = work.cell;
  for (int e = 0; e < 12; ++e) {
    const int sheet = cell.components.of_edge[e];
    if (sheet < 0) continue;
    leaf.sheet_of_edge &= ~(std::uint64_t{0xF} << (4 * e));
    leaf.sheet_of_edge |= static_cast<std::uint64_t>(sheet) << (4 * e);
    const int low = EdgeCorners(e)[0];
    const EdgeCrossing& crossing = edges.At(0, cell.i + (low & 1), cell.j + ((low >> 1) & 1),
                                            cell.k + ((low >> 2) & 1), e / 4);
    work.crossings[e] = &crossing;
    work.samples[sheet][work.sample_count[sheet]++] = {(crossing.point - work.corner) * (1.0 / h),
                                                       crossing.normal, crossing.has_normal};
    // Uniform meshes make each edge's vertex from the cell below it on
    // both other axes, whose upper edge it is (EdgeIndex(axis, 1, 1));
    // adaptive ones decide once every leaf is known.
    if (adaptive || e % 4 == 3) {
      result.edge_points.push_back(crossing.point);
      leaf.stored_edges |= static_cast<std::uint16_t>(1u << e);
    }
  }
}

// The sheet's QEF vertex, kept inside the cell, and its error.
void PlaceSheetVertex(const FieldProbe& probe, int sheet, CellVertices& work) {
  const double h = probe.cell_size;
  const HermiteSample* samples = work.samples[sheet];
  const int count = work.sample_count[sheet];
  Vec3 local = SolveQef(samples, count);
  bool inside = true;
  for (int a = 0; a < 3; ++a) inside = inside && local[a] >= kLow[a] && local[a] <= kHigh[a];
  if (!inside) local = SolveQefInBox(samples, count, kLow, kHigh);
  Vec3& vertex = work.vertices[sheet];
  double& error = work.errors[sheet];
  vertex = work.corner + local * h;
  error = MaxPlaneDistance(samples, count, local) * h;
  // Only a flat patch's vertex on its plane is known to lie on the
  // surface; where planes meet, their meeting point may not.
  const bool on_surface = error <= kOnPlanes * h && SingleNormal(samples, count);
  if (!on_surface && probe.field.HasEnclosures()) {
    error = Settle(probe, {samples, count, work.corner, h}, error, work.corner + kLow * h,
                   work.corner + kHigh * h, vertex);
  }
}

// The loops of the cell's sheets: their edge vertices and, for each face
// piece, its chord's midpoint and, `with_surface_points`, its point on the
// surface too, so that planes between the sheets hold whichever the contour
// puts its face vertex at. (Where no planes part loops with both, the cell
// keeps to the midpoints alone, and so does the contour.)
void SheetLoops(const BuildInputs& inputs, const CellVertices& work, bool with_surface_points,
                EvaluationCounts& counts, std::vector<Vec3> (&loops)[kMaxSheets]) {
  const PendingCell& cell = work.cell;
  const Grid& grid = inputs.grid;
  Vec3 edge_vertex[12];
  for (int e = 0; e < 12; ++e) {
    if (work.crossings[e] == nullptr) continue;
    const EdgeCrossing& c = *work.crossings[e];
    edge_vertex[e] = EdgeVertex(c.point, c.axis, c.start[c.axis], c.start[c.axis] + c.length,
                                kInset * grid.cell_size);
    loops[cell.components.of_edge[e]].push_back(edge_vertex[e]);
  }
  for (int face = 0; face < 6; ++face) {
    FacePiece pieces[2];
    const int n = FacePieces(cell.mask, face, ((cell.join_inside >> face) & 1u) != 0, pieces);
    const int axis = face / 2;
    const double plane = grid.Coordinate(axis, work.global[axis] + face % 2);
    for (int p = 0; p < n; ++p) {
      const Vec3& p1 = edge_vertex[pieces[p].edges[0]];
      const Vec3& p2 = edge_vertex[pieces[p].edges[1]];
      std::vector<Vec3>& loop = loops[cell.components.of_edge[pieces[p].edges[0]]];
      loop.push_back(ChordPoint(p1, p2));
      if (with_surface_points) {
        loop.push_back(PiecePoint(inputs.field, grid, p1, p2, axis, plane, work.global, 1,
                                  n == 2 ? pieces[p].corner : -1, counts));
      }
    }
  }
}

// Keeps the cell's sheets apart by planes between their loops, with the
// face pieces' surface points where such planes part them, else with the
// chord midpoints alone (then true); a vertex that moved off the surface
// goes back onto it where its own side allows.
bool PartSheets(const BuildInputs& inputs, CellVertices& work, EvaluationCounts& counts) {
  const FieldProbe probe{inputs.field, inputs.grid.cell_size, counts};
  const double h = probe.cell_size;
  const int sheets = work.cell.components.count;
  std::vector<Vec3> loops[kMaxSheets];
  SheetLoops(inputs, work, true, counts, loops);
  const Vec3 inner_low = work.corner + kLow * h, inner_high = work.corner + kHigh * h;
  Vec3 placed[kMaxSheets];
  std::copy(work.vertices, work.vertices + kMaxSheets, placed);
  std::vector<HalfSpace> sides[kMaxSheets];
  bool chords = false;
  if (!SeparateSheets(loops, sheets, inner_low, inner_high, work.vertices, sides)) {
    std::copy(placed, placed + kMaxSheets, work.vertices);
    for (auto& side : sides) side.clear();
    std::vector<Vec3> chord_loops[kMaxSheets];
    SheetLoops(inputs, work, false, counts, chord_loops);
    SeparateSheets(chord_loops, sheets, inner_low, inner_high, work.vertices, sides);
    chords = true;
  }
  for (int sheet = 0; sheet < sheets; ++sheet) {
    Vec3& vertex = work.vertices[sheet];
    if (vertex == placed[sheet]) continue;
    work.errors[sheet] = FirstOrderDistance(probe, vertex);
    Vec3 found;
    if (work.errors[sheet] > kSearched * h &&
        NearestZeroSetPointInBox(inputs.field, vertex, inner_low, inner_high, counts, found) &&
        KeepsTo(sides[sheet], found)) {
      vertex = found;
      work.errors[sheet] = FirstOrderDistance(probe, found);
    }
  }
  return chords;
}

// The cell's leaf with one vertex per sheet, by the QEF of the sheet's
// crossings, kept inside the cell.
void PlaceVertices(const BuildInputs& inputs, const BrickSampler& sampler, const BrickEdges& edges,
                   const PendingCell& cell, BrickResult& result) {
  const FieldProbe probe{inputs.field, inputs.grid.cell_size, result.counts};
  CellVertices work{cell, sampler.GlobalCell(cell.i, cell.j, cell.k),
                    sampler.PointAt(cell.i, cell.j, cell.k)};
  Leaf leaf = FinestLeaf(sampler, cell, result);
  GatherCrossings(edges, inputs.settings.adaptive, probe.cell_size, work, leaf, result);
  const int sheets = cell.components.count;
  for (int sheet = 0; sheet < sheets; ++sheet) PlaceSheetVertex(probe, sheet, work);
  if (sheets > 1 && PartSheets(inputs, work, result.counts)) leaf.chord_faces = 1;
  for (int sheet = 0; sheet < sheets; ++sheet) {
    result.vertices.push_back(work.vertices[sheet]);
    result.max_error =
        std::max(result.max_error, MeasuredError(probe, inputs.settings.searched_error,
                                                 work.vertices[sheet], work.errors[sheet]));
  }
  result.leaves.push_back(leaf);
}

}  // namespace

void FinestCells::AddCrossed(const BuildInputs& inputs, const BrickSampler& sampler, int i, int j,
                             int k, unsigned mask, EvaluationCounts& counts) {
  const std::array<std::int64_t, 3> global = sampler.GlobalCell(i, j, k);
  unsigned join_inside = 0;
  for (int face = 0; face < 6; ++face) {
    if (FaceAmbiguous(mask, face) && FaceCentreInside(inputs, global, face, counts)) {
      join_inside |= 1u << face;
    }
  }
  cells_.push_back({i, j, k, mask, join_inside, ComputeComponents(mask, join_inside)});
}

void FinestCells::MakeLeaves(const BuildInputs& inputs, BrickSampler& sampler, BrickEdges& edges,
                             BrickResult& result) {
  const std::size_t first_edge = edges.Count();
  for (const PendingCell& cell : cells_) {
    for (int e = 0; e < 12; ++e) {
      if (cell.components.of_edge[e] < 0) continue;
      const int low = EdgeCorners(e)[0];
      edges.Add(sampler, 0, cell.i + (low & 1), cell.j + ((low >> 1) & 1),
                cell.k + ((low >> 2) & 1), e / 4);
    }
  }
  edges.Search(inputs.field, inputs.settings.scale, first_edge, result.counts);
  for (const PendingCell& cell : cells_) PlaceVertices(inputs, sampler, edges, cell, result);
  cells_.clear();
}

}  // namespace zembra::toolkit::mesh
