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

// The tangent planes of the crossings on the children's edges, in units of
// the cell of `size` from `corner`; −1 when one has no normal.
int ChildPlanes(const BrickEdges& edges, const CandidateCell& cell, int level, const Vec3& corner,
                double size, HermiteSample* samples) {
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

// Each tested cell's vertex and its error: the QEF vertex of its children's
// planes, kept where it lies inside the cell and within the tolerance of
// every plane; those whose planes meet off the surface are queued to settle.
void FitVertices(const BuildInputs& inputs, const BrickSampler& sampler, const BrickEdges& edges,
                 int level, const std::vector<CandidateCell>& cells, MergeMemory& memory) {
  const double h = inputs.grid.cell_size;
  const double size = static_cast<double>(1 << level) * h;
  const double inset = kInset / static_cast<double>(1 << level);
  memory.trials.clear(), memory.samples.clear(), memory.settled.clear();
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const CandidateCell& cell = cells[c];
    if (!cell.tested) continue;
    MergeTrial trial;
    trial.cell = c;
    trial.corner = sampler.PointAt(cell.i, cell.j, cell.k);
    trial.size = size;
    trial.first_sample = memory.samples.size();
    memory.samples.resize(trial.first_sample + kLatticeEdges);
    HermiteSample* samples = memory.samples.data() + trial.first_sample;
    trial.sample_count = ChildPlanes(edges, cell, level, trial.corner, size, samples);
    const int count = trial.sample_count;
    memory.samples.resize(trial.first_sample + static_cast<std::size_t>(std::max(count, 0)));
    if (count < 0) continue;
    const Vec3 local = SolveQef(samples, count);
    bool inside = true;
    for (int a = 0; a < 3; ++a) inside = inside && local[a] >= inset && local[a] <= 1.0 - inset;
    trial.error = MaxPlaneDistance(samples, count, local) * size;
    if (!inside || trial.error > inputs.settings.tolerance) {
      memory.samples.resize(trial.first_sample);
      continue;
    }
    trial.vertex = trial.corner + local * size;
    trial.fits = true;
    if (!(trial.error <= kOnPlanes * h && SingleNormal(samples, count))) {
      memory.settled.push_back(memory.trials.size());
    }
    memory.trials.push_back(trial);
  }
}

// The queued vertices moved onto the surface, all together; with values
// only they stay put, and so does their error.
void SettleVertices(const FieldProbe& probe, MergeMemory& memory) {
  const double h = probe.cell_size;
  const Vec3 margin = {kInset * h, kInset * h, kInset * h};
  memory.settle.clear();
  for (const std::size_t t : memory.settled) {
    const MergeTrial& trial = memory.trials[t];
    const double size = trial.size;
    memory.settle.push_back(
        {{memory.samples.data() + trial.first_sample, trial.sample_count, trial.corner, size},
         trial.error,
         trial.corner + margin,
         trial.corner + Vec3{size, size, size} - margin,
         trial.vertex});
  }
  SettleAll(probe, memory.settle.data(), memory.settle.size(), memory.settle_memory);
  for (std::size_t n = 0; n < memory.settled.size(); ++n) {
    MergeTrial& trial = memory.trials[memory.settled[n]];
    trial.vertex = memory.settle[n].vertex;
    if (probe.field.HasEnclosures()) trial.error = memory.settle[n].distance;
  }
}

// The crossings on each cell's own crossed edges. The triangles join the
// vertex to them: their chords must keep to the tolerance too, where the
// surface bends away from its tangent planes. A cell's chords are tested in
// edge order up to the first that does not keep to it, one round of all the
// cells' next chords at a time.
void CheckChords(const FieldProbe& probe, double tolerance, const BrickEdges& edges, int level,
                 const std::vector<CandidateCell>& cells, MergeMemory& memory) {
  for (MergeTrial& trial : memory.trials) {
    const CandidateCell& cell = cells[trial.cell];
    trial.corner_mask = CoarseMask(cell.lattice);
    trial.chords = 0;
    for (int e = 0; e < 12; ++e) {
      if (!EdgeCrossed(trial.corner_mask, e)) continue;
      trial.points[e] = CrossingOnLeafEdge(edges, cell, level, e).point;
      trial.crossed[trial.chords++] = static_cast<std::uint8_t>(e);
    }
  }
  if (!probe.field.HasEnclosures()) return;
  for (int round = 0; round < 12; ++round) {
    memory.chords.Clear(), memory.chord_trials.clear();
    for (std::size_t t = 0; t < memory.trials.size(); ++t) {
      const MergeTrial& trial = memory.trials[t];
      if (!trial.fits || round >= trial.chords) continue;
      memory.chords.Add(ChordPoint(trial.vertex, trial.points[trial.crossed[round]]));
      memory.chord_trials.push_back(t);
    }
    if (memory.chord_trials.empty()) return;
    memory.chords.Evaluate(probe.field, probe.counts);
    for (std::size_t q = 0; q < memory.chord_trials.size(); ++q) {
      if (FirstOrderDistance(memory.chords[q]) > tolerance) {
        memory.trials[memory.chord_trials[q]].fits = false;
      }
    }
  }
}

// The cells still fitting whose uncrossed children hide a finest corner of
// the other sign no longer fit: the merged leaf would drop that part.
void CheckHidden(BrickSampler& sampler, int level, const std::vector<CandidateCell>& cells,
                 MergeMemory& memory) {
  memory.searched.clear();
  for (const MergeTrial& trial : memory.trials) {
    if (!trial.fits) continue;
    const CandidateCell& cell = cells[trial.cell];
    memory.searched.push_back({cell.i, cell.j, cell.k, cell.lattice});
  }
  FindHiddenSurface(sampler, level, memory.searched, memory.hidden_memory, memory.hidden);
  std::size_t n = 0;
  for (MergeTrial& trial : memory.trials) {
    if (trial.fits && memory.hidden[n++]) trial.fits = false;
  }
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

void MergeCells(const BuildInputs& inputs, BrickSampler& sampler, const BrickEdges& edges,
                int level, const std::vector<CandidateCell>& cells, MergeMemory& memory,
                BrickResult& result) {
  const FieldProbe probe{inputs.field, inputs.grid.cell_size, result.counts};
  FitVertices(inputs, sampler, edges, level, cells, memory);
  SettleVertices(probe, memory);
  CheckChords(probe, inputs.settings.tolerance, edges, level, cells, memory);
  CheckHidden(sampler, level, cells, memory);
  memory.merged.assign(cells.size(), 0);
  for (const MergeTrial& trial : memory.trials) {
    if (!trial.fits) continue;
    result.max_error =
        std::max(result.max_error,
                 MeasuredError(probe, inputs.settings.searched_error, trial.vertex, trial.error));
    AddMergedLeaf(sampler, cells[trial.cell], level, trial.corner_mask, trial.vertex, trial.points,
                  result);
    memory.merged[trial.cell] = 1;
  }
}

}  // namespace zembra::toolkit::mesh
