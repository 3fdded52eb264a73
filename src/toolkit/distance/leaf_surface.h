// What the points of one narrow-band leaf share, found once for the leaf:
// the voxels around it that may hold a zero (by their enclosures), which
// bound every point's distance from below, and the grid edges the surface
// crosses (by the inside rule at their ends), whose proven crossings bound
// it from above and start its search for the nearest one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/evaluation_counts.h"
#include "toolkit/distance/sample_grid.h"
#include "toolkit/distance/zero_bracket.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit::distance {

/// A block of grid indices [low, high) per axis.
struct Block {
  std::array<std::int64_t, 3> low, high;
};

/// The voxels (cubes between neighbouring grid points) within `grow` voxels
/// of a block whose enclosures may hold zero: every zero within `grow`
/// voxels of a point of the block lies in one of them. Found by blocks of
/// 4³ voxels first, each level's enclosures in one batch.
class LeafVoxels {
 public:
  void Find(const FieldSource& field, const SampleGrid& grid, const Block& block,
            std::int64_t grow);
  /// A lower bound on the distance from p (a point of the block) to every
  /// zero within `grow` voxels of it: +∞ when no voxel may hold one.
  double DistanceBelow(const Vec3& p) const;
  const EvaluationCounts& Counts() const { return counts_; }

 private:
  // Encloses the field over `boxes` in one batch, into found_.
  void Enclose(const FieldSource& field, const std::vector<Box3>& boxes);

  std::vector<Box3> voxels_, blocks_, candidates_;
  std::vector<std::array<std::int64_t, 3>> firsts_;
  std::vector<Interval> x_, y_, z_, found_;
  EvaluationCounts counts_;
};

/// The grid edges within `grow` voxels of a block whose ends lie on two
/// sides of the inside rule by their double values, and the crossings proven
/// on them as the points ask for them.
class LeafCrossings {
 public:
  void Sample(const FieldSource& field, const SampleGrid& grid, const Block& block,
              std::int64_t grow);
  /// The proven crossing on the crossed edge whose middle is nearest p; none
  /// when there is no such edge or its crossing cannot be proven. Each edge
  /// is bisected once, to a quarter of `tolerance`.
  const ZeroBracket* Nearest(const FieldSource& field, const Vec3& p, double tolerance);
  const EvaluationCounts& Counts() const { return counts_; }

 private:
  enum State : std::uint8_t { kUntried, kProven, kUnproven };
  struct Edge {
    Vec3 a, b;
    State state;
    ZeroBracket crossing;
  };

  std::vector<double> x_, y_, z_, values_;
  std::vector<Edge> edges_;
  EvaluationCounts counts_;
};

}  // namespace zembra::toolkit::distance
