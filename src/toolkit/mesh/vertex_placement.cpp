#include "toolkit/mesh/vertex_placement.h"

#include <cmath>

#include "toolkit/mesh/surface_distance.h"

namespace zembra::toolkit::mesh {

namespace {

// A vertex farther than this fraction of a cell from a tangent plane of its
// crossings stands for surface the planes do not fit.
constexpr double kUnfitted = 0.05;
// Newton steps tried before the search.
constexpr int kNewtonSteps = 3;

bool InBox(const Vec3& p, const Vec3& low, const Vec3& high) {
  bool in_box = true;
  for (int a = 0; a < 3; ++a) in_box = in_box && p[a] >= low[a] && p[a] <= high[a];
  return in_box;
}

// More Newton steps from v, `best` from the surface, while they approach
// the surface inside the box: on a curved face they are enough, and far
// cheaper than the search. Returns the distance reached.
double NewtonSteps(const FieldProbe& probe, const Vec3& low, const Vec3& high, double best,
                   Vec3& v) {
  for (int step = 0; step < kNewtonSteps && best > kSearched * probe.cell_size; ++step) {
    double f;
    Vec3 g;
    if (!probe.field.ValueAndGradient(v, f, g, probe.counts)) break;
    const double g_sq = Dot(g, g);
    if (!(g_sq > 0.0) || !std::isfinite(g_sq)) break;
    const Vec3 next = v - g * (f / g_sq);
    if (!InBox(next, low, high)) break;
    const double distance = FirstOrderDistance(probe, next);
    if (!(distance < best)) break;
    best = distance, v = next;
  }
  return best;
}

}  // namespace

double FirstOrderDistance(const FieldProbe& probe, const Vec3& v) {
  double value;
  Vec3 gradient;
  if (!probe.field.ValueAndGradient(v, value, gradient, probe.counts)) return 0.0;
  const double length = Length(gradient);
  return length > 0.0 ? std::fabs(value) / length : INFINITY;
}

double Settle(const FieldProbe& probe, const CellPlanes& planes, double residual, const Vec3& low,
              const Vec3& high, Vec3& v) {
  double value;
  Vec3 gradient;
  if (!probe.field.ValueAndGradient(v, value, gradient, probe.counts)) return INFINITY;
  const double length_sq = Dot(gradient, gradient);
  if (!(length_sq > 0.0) || !std::isfinite(length_sq)) {
    return MoveToSurface(probe, residual, low, high, v);
  }
  double best = std::fabs(value) / std::sqrt(length_sq);
  if (best <= kOnPlanes * probe.cell_size) return best;
  const Vec3 start = v;
  const auto consider = [&](const Vec3& candidate) {
    if (!InBox(candidate, low, high)) return;
    const double distance = FirstOrderDistance(probe, candidate);
    if (distance < best) best = distance, v = candidate;
  };
  consider(start - gradient * (value / length_sq));
  if (residual > kUnfitted * probe.cell_size) {
    for (int n = 0; n < planes.count; ++n) {
      const HermiteSample& sample = planes.samples[n];
      if (!sample.has_normal) continue;
      const Vec3 on = planes.origin + sample.point * planes.scale;
      consider(start - sample.normal * Dot(sample.normal, start - on));
    }
  }
  best = NewtonSteps(probe, low, high, best, v);
  return best > kSearched * probe.cell_size ? MoveToSurface(probe, best, low, high, v) : best;
}

double MoveToSurface(const FieldProbe& probe, double distance, const Vec3& low, const Vec3& high,
                     Vec3& v) {
  Vec3 found;
  if (!NearestZeroSetPointInBox(probe.field, v, low, high, probe.counts, found)) return distance;
  v = found;
  return FirstOrderDistance(probe, found);
}

double MeasuredError(const FieldProbe& probe, double searched_error, const Vec3& v,
                     double first_order) {
  return MeasuredVertexError(probe.field, v, first_order, searched_error,
                             kMeasuredErrorReach * probe.cell_size, probe.counts);
}

}  // namespace zembra::toolkit::mesh
