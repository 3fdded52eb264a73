// The search behind every certified distance: the upper bound from a
// proven zero near the point, the lower bound from a best-first walk over
// the region's cell lattice (see certified_distance.h). One PointSearch per
// worker; its cache of cell enclosures lets the points one worker handles
// share them, and is only ever a saving: results do not depend on it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/distance/cell_lattice.h"
#include "toolkit/distance/cell_table.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/distance/clearance.h"
#include "toolkit/distance/zero_bracket.h"

namespace zembra::toolkit::distance {

/// What a search is to reach.
struct SearchGoal {
  double tolerance = 0.0;  ///< upper − lower sought
  /// Distances at or past this need only be shown to be (kBeyondCap): the
  /// half-width of a narrow band; +∞ otherwise.
  double cap = INFINITY;
  std::uint64_t work_limit = kDefaultWorkLimit;  ///< cells examined
};

/// A worker's search over one field and region.
class PointSearch {
 public:
  PointSearch(const FieldSource& field, const Box3& region, const SearchGoal& goal);

  /// The certified distance of `p`. A proven crossing near p (on a grid
  /// edge, say), where given, is taken as an upper bound and a second
  /// foot-point iteration starts from it: the one from p itself may settle
  /// on a face where the field touches zero without changing sign, or
  /// beside an edge, and find no crossing. The crossings `also` (those of
  /// p's neighbours, say) are taken as upper bounds where they are nearer.
  CertifiedDistance Find(const Vec3& p, const ZeroBracket* crossing = nullptr,
                         std::span<const ZeroBracket> also = {});
  /// The proven crossing behind the last Find's upper bound (when finite).
  const ZeroBracket& Bracket() const { return bracket_; }

  /// Field evaluations made so far (cache hits are not evaluations).
  const EvaluationCounts& Counts() const { return counts_; }
  /// Cells cached so far.
  std::size_t CachedCells() const { return cache_.size(); }
  /// Forgets the cached cells (to bound memory between groups of points).
  void ForgetCells() { cache_.clear(); }

 private:
  // What is known about a cell, found as needed.
  struct CellData {
    Interval value;  // Enclose over the clipped cell
    bool has_gradient = false;
    GradientBox gradient;
    Interval at_centre;              // the exact value at the clipped cell's centre
    Interval at_corner[8];           // and at its corners (bits as OctantBits),
    std::uint8_t corners_known = 0;  // those found so far
  };
  // A cell waiting in the walk. `clear` is a radius around p within which it
  // is known to hold no zero; `key` (the larger of that and its distance
  // from p) bounds every zero's distance in it from below.
  struct Node {
    double key;
    double clear;
    Cell cell;
    bool tried;         // its mean-value clearance has been taken
    std::int8_t skips;  // levels below a cell whose clearance gained nothing, left untried
  };
  struct Later {
    bool operator()(const Node& a, const Node& b) const;
  };

  CellData& Data(const Cell& cell, const Box3& box);
  void LoadGradient(CellData& data, const Box3& box);
  Interval ValueAt(const Vec3& x);
  // The cell's corner nearest p, and the field's exact value there (found once per cell).
  Vec3 NearestCorner(const Vec3& p, const Box3& box, CellData& data, Interval& value);
  // Takes `bracket` as the upper bound where it is nearer; true when it is.
  bool TakeBracket(const Vec3& p, const ZeroBracket& bracket, CertifiedDistance& result);
  // Tries for a nearer proven zero from `start`; true when the bounds improved.
  bool TryZero(const Vec3& p, const Vec3& start, CertifiedDistance& result);
  // Tries for a nearer proven zero on the line through `through` along
  // `direction`, where it crosses the cell; true when the bounds improved.
  bool TryZeroAcross(const Vec3& p, const Box3& box, const Vec3& through, const Vec3& direction,
                     CertifiedDistance& result);
  // Tries for a nearer proven zero in the cell.
  void TryZeroInCell(const Vec3& p, const Box3& box, CertifiedDistance& result);
  void Push(const Node& node);
  // The radius within which zeros still matter: the upper bound, or the cap.
  double Reach(const CertifiedDistance& result) const;
  // Takes the cell's mean-value clearance and puts it back in the walk.
  void TryClearing(const Vec3& p, const Node& node, const Box3& box, CellData& data,
                   const CertifiedDistance& result);
  // Processes one cell taken from the walk.
  void Visit(const Vec3& p, const Node& node, CertifiedDistance& result);
  void PushChildren(const Vec3& p, const Node& node, double reach, int skips);

  const FieldSource& field_;
  CellLattice lattice_;
  SearchGoal goal_;
  EvaluationCounts counts_;
  CellTable<CellData> cache_;
  CellData scratch_;  // for cells too deep to cache
  // The current point's bracket: its near end, just on the point's side of
  // the zero set, is where mean-value bounds for the cell holding it are tightest.
  ZeroBracket bracket_;
  std::vector<Node> heap_;
};

}  // namespace zembra::toolkit::distance
