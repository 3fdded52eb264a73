// Bringing a cell's QEF vertex onto the surface, and measuring how far it
// stayed. The QEF fits the tangent planes of the cell's crossings; where
// they meet off the surface (a curved face, a thin part the cell does not
// resolve) the vertex is moved by Newton steps, projections onto the planes
// or, failing those, a search for the nearest surface point in the cell.
#pragma once

#include <cstddef>
#include <vector>

#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/qef.h"

namespace zembra::toolkit::mesh {

/// A vertex within this fraction of a cell of every tangent plane of its
/// crossings lies on the surface (on a face, a crease or a corner).
constexpr double kOnPlanes = 1e-6;

/// A vertex still farther than this fraction of a cell from the surface, to
/// first order, after the steps onto it is moved to the nearest surface
/// point that rays from it find inside its cell.
constexpr double kSearched = 0.01;

/// The field vertices are placed on, the finest cell's size (the unit of
/// the thresholds above) and the counts its evaluations add to.
struct FieldProbe {
  const ClippedField& field;
  double cell_size;
  EvaluationCounts& counts;
};

/// A cell's tangent planes in the cell's own units: a sample's point p in
/// model space is origin + point · scale.
struct CellPlanes {
  const HermiteSample* samples;
  int count;
  Vec3 origin;
  double scale;
};

/// |f| / |∇f| at v: its distance from the surface to first order (for a
/// field with values only, nothing is known: 0).
double FirstOrderDistance(const FieldProbe& probe, const Vec3& v);

/// |f| / |∇f| from a value and gradient (infinity where the gradient is zero).
double FirstOrderDistance(const Dual& at);

/// A vertex to bring onto the surface, inside [low, high], from the
/// tangent planes of its cell that the QEF left it `residual` off.
struct SettleTask {
  CellPlanes planes;
  double residual;
  Vec3 low, high;
  Vec3 vertex;            ///< moved onto the surface
  double distance = 0.0;  ///< the distance left, to first order
};

/// A thread's buffers for SettleAll, reused from call to call.
struct SettleMemory {
  struct State {
    double best;  // the vertex's distance to first order
    Dual at;      // the value and gradient at the vertex
    std::size_t first_candidate, end_candidate;
    bool moving;    // not settled by its first value
    bool stepping;  // still taking Newton steps
  };
  std::vector<State> states;
  std::vector<std::size_t> stepped;
  GradientBatch batch, candidates;
};

/// Brings each task's vertex onto the surface: one Newton step along the
/// gradient, and where the planes do not fit (an unresolved thin part, a
/// crease the cell cannot reach) the vertex's projections onto each plane
/// too, whichever is nearest the surface to first order; more Newton steps
/// from there, and the search where they end far off (a field with values
/// only leaves the vertices put, at distance infinity). Each step's
/// evaluations for all the tasks go in one batch; each vertex and distance
/// depends on its own task alone.
void SettleAll(const FieldProbe& probe, SettleTask* tasks, std::size_t n, SettleMemory& memory);

/// Moves v to the nearest surface point found inside [low, high] and
/// returns its distance to first order; keeps v and returns `distance` when
/// the search finds none.
double MoveToSurface(const FieldProbe& probe, double distance, const Vec3& low, const Vec3& high,
                     Vec3& v);

/// The vertex's error as the summary reports it: `first_order`, or past
/// `searched_error` the distance the distance search finds.
double MeasuredError(const FieldProbe& probe, double searched_error, const Vec3& v,
                     double first_order);

}  // namespace zembra::toolkit::mesh
