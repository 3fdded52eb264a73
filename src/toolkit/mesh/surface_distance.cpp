#include "toolkit/mesh/surface_distance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "toolkit/core/inside.h"
#include "toolkit/core/parallel.h"

namespace zembra::toolkit::mesh {

namespace {

constexpr int kRaySteps = 16;     // even samples along a ray within reach
constexpr int kRefinements = 60;  // bisections of a bracket: to the last bits of its length
constexpr int kNewtonSteps = 8;   // along the gradient's ray, before doubling steps
// A Newton step below this fraction of the reach is taken as converged.
constexpr double kConverged = 0x1p-40;

// The sign change on the ray p + t·d between t = a (the point's own side)
// and t = b (the other side), by bisection.
double Refine(const ClippedField& field, const Vec3& p, const Vec3& d, double a, double b,
              bool inside, EvaluationCounts& counts) {
  for (int n = 0; n < kRefinements; ++n) {
    const double t = 0.5 * (a + b);
    if (t <= a || t >= b) break;
    const double value = field.Value(p + d * t, counts);
    if (value == 0.0) return t;
    (IsInside(value) == inside ? a : b) = t;
  }
  return b;
}

// The nearest sign change on the ray p + t·d, t in (0, limit], sampled at even steps.
double AlongRay(const ClippedField& field, const Vec3& p, const Vec3& d, double limit, bool inside,
                EvaluationCounts& counts) {
  double a = 0.0;
  for (int step = 1; step <= kRaySteps; ++step) {
    const double t = limit * step / kRaySteps;
    const double value = field.Value(p + d * t, counts);
    if (value == 0.0) return t;
    if (IsInside(value) != inside) return Refine(field, p, d, a, t, inside, counts);
    a = t;
  }
  return INFINITY;
}

// The rays searched when the gradient's does not settle it: the 26
// directions to a cube's corners, edge midpoints and face centres.
const std::vector<Vec3>& LatticeDirections() {
  static const std::vector<Vec3> directions = [] {
    std::vector<Vec3> all;
    for (int x = -1; x <= 1; ++x) {
      for (int y = -1; y <= 1; ++y) {
        for (int z = -1; z <= 1; ++z) {
          if (x != 0 || y != 0 || z != 0)
            all.push_back(Normalized({double(x), double(y), double(z)}));
        }
      }
    }
    return all;
  }();
  return directions;
}

// Along the gradient, towards the surface: Newton steps along that ray,
// each to where the field's tangent along it meets zero, which close in on
// the nearest crossing from the point's own side without stepping over a
// sliver of the other sign thinner than the steps below; then, from the
// last of them, half again the first-order distance |f| / |∇f| and
// doubling until the sign changes. Returns the distance found (infinity:
// none within reach) and the ray's direction in `towards` (unchanged
// without a usable gradient).
double AlongGradient(const ClippedField& field, const Vec3& p, double value, double reach,
                     EvaluationCounts& counts, Vec3& towards) {
  const bool inside = IsInside(value);
  Vec3 gradient;
  double unused;
  if (!field.ValueAndGradient(p, unused, gradient, counts)) return INFINITY;
  const double length = Length(gradient);
  if (!(length > 0.0 && std::isfinite(length))) return INFINITY;
  towards = gradient * ((inside ? 1.0 : -1.0) / length);
  double a = 0.0;
  for (int step = 0; step < kNewtonSteps; ++step) {
    double f;
    Vec3 g;
    if (!field.ValueAndGradient(p + towards * a, f, g, counts)) break;
    const double advance = -f / Dot(g, towards);
    if (!(advance > 0.0) || !(a + advance <= reach)) break;
    // Close to a crossing the steps shrink without passing it: a step a
    // little past it brackets it.
    const bool converged = advance <= kConverged * reach;
    const double t = converged ? a + std::max(2.0 * advance, kConverged * reach) : a + advance;
    const double at = field.Value(p + towards * t, counts);
    if (at == 0.0) return t;
    if (IsInside(at) != inside) return Refine(field, p, towards, a, t, inside, counts);
    if (converged) break;
    a = t;
  }
  for (double t = std::min(reach, a + 1.5 * std::fabs(value) / length); t > a;
       t = std::min(reach, 2.0 * t)) {
    const double at = field.Value(p + towards * t, counts);
    if (at == 0.0) return t;
    if (IsInside(at) != inside) return Refine(field, p, towards, a, t, inside, counts);
    a = t;
  }
  return INFINITY;
}

}  // namespace

double DistanceToZeroSet(const ClippedField& field, const Vec3& p, double reach,
                         EvaluationCounts& counts) {
  const double value = field.Value(p, counts);
  if (value == 0.0) return 0.0;
  Vec3 towards{0, 0, 0};
  double best = AlongGradient(field, p, value, reach, counts, towards);
  // Where that finds nothing near, rays in every lattice direction (and
  // the gradient's, in even steps) look for anything nearer.
  if (!(best <= 0.25 * reach)) {
    const bool inside = IsInside(value);
    const double limit = std::min(best, reach);
    if (Length(towards) > 0.0) {
      best = std::min(best, AlongRay(field, p, towards, limit, inside, counts));
    }
    for (const Vec3& d : LatticeDirections()) {
      best = std::min(best, AlongRay(field, p, d, std::min(best, limit), inside, counts));
    }
  }
  return best;
}

std::vector<double> DistancesToZeroSet(const ClippedField& field, const std::vector<Vec3>& points,
                                       double reach, double unit, int threads) {
  std::vector<double> distances(points.size(), 0.0);
  ParallelFor(static_cast<std::int64_t>(points.size()), threads, [&](std::int64_t n, int) {
    EvaluationCounts counts;
    const std::size_t at = static_cast<std::size_t>(n);
    distances[at] = DistanceToZeroSet(field, points[at], reach, counts) / unit;
  });
  return distances;
}

double MeasuredVertexError(const ClippedField& field, const Vec3& v, double first_order,
                           double tolerance, double reach, EvaluationCounts& counts) {
  if (!(first_order > tolerance) || !field.HasEnclosures()) return first_order;
  const double searched = DistanceToZeroSet(field, v, reach, counts);
  return std::isfinite(searched) ? searched : first_order;
}

bool NearestZeroSetPointInBox(const ClippedField& field, const Vec3& p, const Vec3& low,
                              const Vec3& high, EvaluationCounts& counts, Vec3& found) {
  double value;
  Vec3 gradient;
  if (!field.ValueAndGradient(p, value, gradient, counts)) return false;
  if (value == 0.0) {
    found = p;
    return true;
  }
  const bool inside = IsInside(value);
  // The gradient's direction first: where the surface is near and smooth,
  // its ray finds the nearest point and the others search a short way.
  std::vector<Vec3> directions;
  directions.reserve(LatticeDirections().size() + 1);
  if (NormaliseVector(gradient)) directions.push_back(gradient * (inside ? 1.0 : -1.0));
  directions.insert(directions.end(), LatticeDirections().begin(), LatticeDirections().end());
  double best = INFINITY;
  for (const Vec3& d : directions) {
    double exit = INFINITY;
    for (int a = 0; a < 3; ++a) {
      if (d[a] > 0.0) exit = std::min(exit, (high[a] - p[a]) / d[a]);
      if (d[a] < 0.0) exit = std::min(exit, (low[a] - p[a]) / d[a]);
    }
    const double limit = std::min(best, exit);
    if (!(limit > 0.0)) continue;
    const double t = AlongRay(field, p, d, limit, inside, counts);
    if (t < best) {
      const Vec3 at = p + d * t;
      bool in_box = true;
      for (int a = 0; a < 3; ++a) in_box = in_box && at[a] >= low[a] && at[a] <= high[a];
      if (in_box) best = t, found = at;
    }
  }
  return best < INFINITY;
}

}  // namespace zembra::toolkit::mesh
