#include "toolkit/mesh/piece_point.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/core/inside.h"
#include "toolkit/mesh/contour_points.h"

namespace zembra::toolkit::mesh {

namespace {

// Bisections of a face vertex's bracket: to about 2⁻⁴⁰ of a cell.
constexpr int kPieceSteps = 40;
// Even samples from the middle to each end of the bisector's range.
constexpr int kScanSteps = 8;

}  // namespace

Vec3 PiecePoint(const ClippedField& field, const Grid& grid, const Vec3& first, const Vec3& second,
                int n, double plane, const std::array<std::int64_t, 3>& c, std::int64_t size,
                int corner, EvaluationCounts& counts) {
  const int u = (n + 1) % 3, w = (n + 2) % 3;
  // One order of the ends, by their place on the face, so that both cells
  // of the face and the contour find the same point.
  const bool swap = std::pair{second[u], second[w]} < std::pair{first[u], first[w]};
  const Vec3& p1 = swap ? second : first;
  const Vec3& p2 = swap ? first : second;
  const double margin = kInset * grid.cell_size;
  const double low[2] = {grid.Coordinate(u, c[u]), grid.Coordinate(w, c[w])};
  const double high[2] = {grid.Coordinate(u, c[u] + size), grid.Coordinate(w, c[w] + size)};
  const Vec3 middle = ChordPoint(p1, p2);
  const double d[2] = {-(p2[w] - p1[w]), p2[u] - p1[u]};
  // The bisector's parameter range inside the face's inset rectangle.
  double t0 = -INFINITY, t1 = INFINITY;
  for (int k = 0; k < 2; ++k) {
    const double from = k == 0 ? middle[u] : middle[w];
    if (d[k] == 0.0) continue;
    const double ta = (low[k] + margin - from) / d[k], tb = (high[k] - margin - from) / d[k];
    t0 = std::max(t0, std::min(ta, tb));
    t1 = std::min(t1, std::max(ta, tb));
  }
  if (corner >= 0) {
    // U + W, the face's own coordinates each measured from the corner, is
    // below 1 on the corner's side of the diagonal.
    const int cu = (corner >> u) & 1, cw = (corner >> w) & 1;
    const double su = cu ? -1.0 : 1.0, sw = cw ? -1.0 : 1.0;
    const double eu = high[0] - low[0], ew = high[1] - low[1];
    // The chord's midpoint has U + W = s < 1; the point may go halfway
    // from there to the diagonal, so the two pieces' points keep apart.
    const double s = su * (middle[u] - (cu ? high[0] : low[0])) / eu +
                     sw * (middle[w] - (cw ? high[1] : low[1])) / ew;
    const double g0 = s - 0.5 * (1.0 + s);
    const double g1 = su * d[0] / eu + sw * d[1] / ew;
    if (!(g0 < 0.0)) return middle;
    if (g1 > 0.0) t1 = std::min(t1, -g0 / g1);
    if (g1 < 0.0) t0 = std::max(t0, -g0 / g1);
  }
  auto at = [&](double t) {
    Vec3 p = middle;
    p[u] += t * d[0], p[w] += t * d[1];
    p[n] = plane;
    return p;
  };
  if (!(t0 < t1) || !std::isfinite(t0) || !std::isfinite(t1)) return middle;
  // The sign change nearest the middle (t = 0): even steps out to the
  // range's ends, both ways in turn, then bisection of the first bracket.
  const bool middle_inside = IsInside(field.Value(at(0.0), counts));
  double previous[2] = {0.0, 0.0};
  const double ends[2] = {t0, t1};
  for (int step = 1; step <= kScanSteps; ++step) {
    for (int side = 0; side < 2; ++side) {
      const double to = ends[side] * step / kScanSteps;
      const double f = field.Value(at(to), counts);
      if (f == 0.0) return at(to);
      if (IsInside(f) == middle_inside) {
        previous[side] = to;
        continue;
      }
      double a = previous[side], b = to;  // a on the middle's side
      for (int bisection = 0; bisection < kPieceSteps; ++bisection) {
        const double t = 0.5 * (a + b);
        const double ft = field.Value(at(t), counts);
        if (ft == 0.0) return at(t);
        (IsInside(ft) == middle_inside ? a : b) = t;
      }
      return at(0.5 * (a + b));
    }
  }
  return middle;
}

}  // namespace zembra::toolkit::mesh
