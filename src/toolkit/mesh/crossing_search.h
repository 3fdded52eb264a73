// Where the surface crosses a grid edge, found on the zero set itself: the
// tangent plane the contouring fits is taken at the crossing, not off the
// surface, where an R-function field is curved and its gradient tilts.
//
// With exact gradients the search takes Newton steps inside the edge's sign
// bracket; with values only it takes regula-falsi steps (Illinois). Either
// stops once a sign change is bracketed within a few ulps, and the normal is
// the exact gradient there (or central differences, with values only). Each
// crossing depends on its edge alone (its ends and their values), never on
// which other edges are searched with it, so any cell that shares an edge
// finds the same bits.
#pragma once

#include <vector>

#include "toolkit/mesh/grid.h"

namespace zembra::toolkit::mesh {

/// One edge that the surface crosses, with its search state and result.
struct EdgeCrossing {
  Vec3 start;             ///< the edge's lower end
  int axis = 0;           ///< the axis it runs along
  double length = 0;      ///< its length
  double fa = 0, fb = 0;  ///< the values at its ends (inside at exactly one)

  // The search: a bracket [lo, hi] of coordinates along the axis with the
  // values there, and the current estimate.
  double lo = 0, hi = 0, flo = 0, fhi = 0, x = 0;
  double previous_x = 0, previous_slope = 0, previous_step = 0, earlier_width = 0;
  int kept_side = 0;
  bool active = false;
  bool confirming = false;

  Vec3 point;   ///< the crossing
  Vec3 normal;  ///< the unit outward normal there
  bool has_normal = false;
};

/// A crossing search's starting state for the edge from `start` along
/// `axis` with the given end values.
EdgeCrossing MakeEdgeCrossing(const Vec3& start, int axis, double length, double fa, double fb);

/// Reusable buffers of the searches on one thread.
struct CrossingBuffers {
  std::vector<int> active;
  std::vector<double> xs, ys, zs, out;  ///< a round's values
  GradientBatch newton;                 ///< a round's Newton estimates
};

/// Finds the crossings of edges[first, end): points to a few ulps of
/// `scale` (the box's extent) and their normals.
void SearchCrossings(const ClippedField& field, double scale, std::vector<EdgeCrossing>& edges,
                     std::size_t first, CrossingBuffers& buffers, EvaluationCounts& counts);

}  // namespace zembra::toolkit::mesh
