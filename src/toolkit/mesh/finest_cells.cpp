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

// The cell's leaf, before its crossings and vertices (its first vertex is
// set as they are added).
Leaf FinestLeaf(const BrickSampler& sampler, const PendingCell& cell, const BrickResult& result) {
  Leaf leaf;
  leaf.key = sampler.KeyOf(cell.i, cell.j, cell.k);
  leaf.morton = LocalMorton(cell.i, cell.j, cell.k);
  leaf.level = 0;
  leaf.corner_mask = static_cast<std::uint8_t>(cell.mask);
  leaf.sheets = static_cast<std::uint8_t>(cell.components.count);
  leaf.join_faces = static_cast<std::uint8_t>(cell.join_inside);
  leaf.first_edge_point = static_cast<std::uint32_t>(result.edge_points.size());
  return leaf;
}

// The crossings on the cell's edges, their planes by sheet into `samples`;
// the leaf keeps those whose mesh vertex it may make.
void GatherCrossings(const BrickEdges& edges, bool adaptive, double h, const PendingCell& cell,
                     CellVertices& work, std::vector<HermiteSample>& samples, BrickResult& result) {
  HermiteSample by_sheet[kMaxSheets][12];
  Leaf& leaf = work.leaf;
  for (int e = 0; e < 12; ++e) {
    const int sheet = cell.components.of_edge[e];
    if (sheet < 0) continue;
    leaf.sheet_of_edge &= ~(std::uint64_t{0xF} << (4 * e));
    leaf.sheet_of_edge |= static_cast<std::uint64_t>(sheet) << (4 * e);
    const int low = EdgeCorners(e)[0];
    const EdgeCrossing& crossing = edges.At(0, cell.i + (low & 1), cell.j + ((low >> 1) & 1),
                                            cell.k + ((low >> 2) & 1), e / 4);
    work.crossings[e] = &crossing;
    by_sheet[sheet][work.sample_count[sheet]++] = {(crossing.point - work.corner) * (1.0 / h),
                                                   crossing.normal, crossing.has_normal};
    // Uniform meshes make each edge's vertex from the cell below it on
    // both other axes, whose upper edge it is (EdgeIndex(axis, 1, 1));
    // adaptive ones decide once every leaf is known.
    if (adaptive || e % 4 == 3) {
      result.edge_points.push_back(crossing.point);
      leaf.stored_edges |= static_cast<std::uint16_t>(1u << e);
    }
  }
  for (int sheet = 0; sheet < cell.components.count; ++sheet) {
    work.first_sample[sheet] = samples.size();
    samples.insert(samples.end(), by_sheet[sheet], by_sheet[sheet] + work.sample_count[sheet]);
  }
}

// The sheet's QEF vertex, kept inside the cell, and its error; true when
// it may lie off the surface: only a flat patch's vertex on its plane is
// known to lie on it, while where planes meet, their meeting point may not.
bool PlaceSheetVertex(double h, int sheet, const HermiteSample* samples, CellVertices& work) {
  const int count = work.sample_count[sheet];
  Vec3 local = SolveQef(samples, count);
  bool inside = true;
  for (int a = 0; a < 3; ++a) inside = inside && local[a] >= kLow[a] && local[a] <= kHigh[a];
  if (!inside) local = SolveQefInBox(samples, count, kLow, kHigh);
  work.vertices[sheet] = work.corner + local * h;
  work.errors[sheet] = MaxPlaneDistance(samples, count, local) * h;
  return !(work.errors[sheet] <= kOnPlanes * h && SingleNormal(samples, count));
}

// The loops of the cell's sheets: their edge vertices and, for each face
// piece, its chord's midpoint and, `with_surface_points`, its point on the
// surface too, so that planes between the sheets hold whichever the contour
// puts its face vertex at. (Where no planes part loops with both, the cell
// keeps to the midpoints alone, and so does the contour.)
void SheetLoops(const BuildInputs& inputs, const PendingCell& cell, const CellVertices& work,
                bool with_surface_points, EvaluationCounts& counts,
                std::vector<Vec3> (&loops)[kMaxSheets]) {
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
bool PartSheets(const BuildInputs& inputs, const PendingCell& cell, CellVertices& work,
                EvaluationCounts& counts) {
  const FieldProbe probe{inputs.field, inputs.grid.cell_size, counts};
  const double h = probe.cell_size;
  const int sheets = cell.components.count;
  std::vector<Vec3> loops[kMaxSheets];
  SheetLoops(inputs, cell, work, true, counts, loops);
  const Vec3 inner_low = work.corner + kLow * h, inner_high = work.corner + kHigh * h;
  Vec3 placed[kMaxSheets];
  std::copy(work.vertices, work.vertices + kMaxSheets, placed);
  std::vector<HalfSpace> sides[kMaxSheets];
  bool chords = false;
  if (!SeparateSheets(loops, sheets, inner_low, inner_high, work.vertices, sides)) {
    std::copy(placed, placed + kMaxSheets, work.vertices);
    for (auto& side : sides) side.clear();
    std::vector<Vec3> chord_loops[kMaxSheets];
    SheetLoops(inputs, cell, work, false, counts, chord_loops);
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

// The cell's leaf with its vertices, the sheets kept apart, into `result`.
void AddLeaf(const BuildInputs& inputs, const PendingCell& cell, CellVertices& work,
             BrickResult& result) {
  const FieldProbe probe{inputs.field, inputs.grid.cell_size, result.counts};
  Leaf& leaf = work.leaf;
  leaf.first_vertex = static_cast<std::uint32_t>(result.vertices.size());
  const int sheets = cell.components.count;
  if (sheets > 1 && PartSheets(inputs, cell, work, result.counts)) leaf.chord_faces = 1;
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

void FinestCells::PlaceQefVertices(const BuildInputs& inputs, const BrickSampler& sampler,
                                   const BrickEdges& edges, BrickResult& result) {
  const double h = inputs.grid.cell_size;
  vertices_.clear(), samples_.clear(), settled_.clear();
  for (std::size_t c = 0; c < cells_.size(); ++c) {
    const PendingCell& cell = cells_[c];
    CellVertices& work = vertices_.emplace_back();
    work.leaf = FinestLeaf(sampler, cell, result);
    work.global = sampler.GlobalCell(cell.i, cell.j, cell.k);
    work.corner = sampler.PointAt(cell.i, cell.j, cell.k);
    GatherCrossings(edges, inputs.settings.adaptive, h, cell, work, samples_, result);
    for (int sheet = 0; sheet < cell.components.count; ++sheet) {
      if (PlaceSheetVertex(h, sheet, samples_.data() + work.first_sample[sheet], work) &&
          inputs.field.HasEnclosures()) {
        settled_.emplace_back(c, sheet);
      }
    }
  }
}

void FinestCells::SettleVertices(const FieldProbe& probe) {
  const double h = probe.cell_size;
  settle_.clear();
  for (const auto& [c, sheet] : settled_) {
    const CellVertices& work = vertices_[c];
    settle_.push_back(
        {{samples_.data() + work.first_sample[sheet], work.sample_count[sheet], work.corner, h},
         work.errors[sheet],
         work.corner + kLow * h,
         work.corner + kHigh * h,
         work.vertices[sheet]});
  }
  SettleAll(probe, settle_.data(), settle_.size(), settle_memory_);
  for (std::size_t n = 0; n < settled_.size(); ++n) {
    const auto& [c, sheet] = settled_[n];
    vertices_[c].vertices[sheet] = settle_[n].vertex;
    vertices_[c].errors[sheet] = settle_[n].distance;
  }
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
  PlaceQefVertices(inputs, sampler, edges, result);
  SettleVertices({inputs.field, inputs.grid.cell_size, result.counts});
  for (std::size_t c = 0; c < cells_.size(); ++c) AddLeaf(inputs, cells_[c], vertices_[c], result);
  cells_.clear();
}

}  // namespace zembra::toolkit::mesh
