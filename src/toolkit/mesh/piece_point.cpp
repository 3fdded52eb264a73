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

// The perpendicular bisector of a chord, in a face normal to axis n at
// `plane`: the points middle + t·d on the face's axes u and w.
struct Bisector {
  int u, w, n;
  double plane;
  Vec3 middle;
  double d[2];

  Vec3 At(double t) const {
    Vec3 p = middle;
    p[u] += t * d[0], p[w] += t * d[1];
    p[n] = plane;
    return p;
  }
};

// A face's extent on its axes u and w.
struct FaceRect {
  double low[2], high[2];
};

// The bisector's parameter range inside the face, `margin` in from its sides.
void InsetRange(const Bisector& b, const FaceRect& face, double margin, double& t0, double& t1) {
  t0 = -INFINITY, t1 = INFINITY;
  for (int k = 0; k < 2; ++k) {
    const double from = k == 0 ? b.middle[b.u] : b.middle[b.w];
    if (b.d[k] == 0.0) continue;
    const double ta = (face.low[k] + margin - from) / b.d[k];
    const double tb = (face.high[k] - margin - from) / b.d[k];
    t0 = std::max(t0, std::min(ta, tb));
    t1 = std::min(t1, std::max(ta, tb));
  }
}

// Narrows the range to points no farther from the face's `corner` than
// halfway from the chord's midpoint to the diagonal between the corners
// next to it, so that the two pieces' points keep apart; false when the
// midpoint itself is not on the corner's side.
bool KeepToCorner(const Bisector& b, const FaceRect& face, int corner, double& t0, double& t1) {
  // U + W, the face's own coordinates each measured from the corner, is
  // below 1 on the corner's side of the diagonal.
  const int cu = (corner >> b.u) & 1, cw = (corner >> b.w) & 1;
  const double su = cu ? -1.0 : 1.0, sw = cw ? -1.0 : 1.0;
  const double eu = face.high[0] - face.low[0], ew = face.high[1] - face.low[1];
  // The chord's midpoint has U + W = s < 1; the point may go halfway
  // from there to the diagonal.
  const double s = su * (b.middle[b.u] - (cu ? face.high[0] : face.low[0])) / eu +
                   sw * (b.middle[b.w] - (cw ? face.high[1] : face.low[1])) / ew;
  const double g0 = s - 0.5 * (1.0 + s);
  const double g1 = su * b.d[0] / eu + sw * b.d[1] / ew;
  if (!(g0 < 0.0)) return false;
  if (g1 > 0.0) t1 = std::min(t1, -g0 / g1);
  if (g1 < 0.0) t0 = std::max(t0, -g0 / g1);
  return true;
}

// The sign change between b.At(a), on the middle's side, and b.At(c).
Vec3 Bisect(const ClippedField& field, const Bisector& b, double a, double c, bool middle_inside,
            EvaluationCounts& counts) {
  for (int bisection = 0; bisection < kPieceSteps; ++bisection) {
    const double t = 0.5 * (a + c);
    const double ft = field.Value(b.At(t), counts);
    if (ft == 0.0) return b.At(t);
    (IsInside(ft) == middle_inside ? a : c) = t;
  }
  return b.At(0.5 * (a + c));
}

// The sign change nearest the middle (t = 0) in [t0, t1]: even steps out to
// the range's ends, both ways in turn, then bisection of the first bracket;
// the chord's midpoint where there is none.
Vec3 NearestSignChange(const ClippedField& field, const Bisector& b, double t0, double t1,
                       EvaluationCounts& counts) {
  const bool middle_inside = IsInside(field.Value(b.At(0.0), counts));
  double previous[2] = {0.0, 0.0};
  const double ends[2] = {t0, t1};
  for (int step = 1; step <= kScanSteps; ++step) {
    for (int side = 0; side < 2; ++side) {
      const double to = ends[side] * step / kScanSteps;
      const double f = field.Value(b.At(to), counts);
      if (f == 0.0) return b.At(to);
      if (IsInside(f) != middle_inside)
        return Bisect(field, b, previous[side], to, middle_inside, counts);
      previous[side] = to;
    }
  }
  return b.middle;
}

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
  const Bisector bisector{u, w, n, plane, ChordPoint(p1, p2), {-(p2[w] - p1[w]), p2[u] - p1[u]}};
  const FaceRect face{{grid.Coordinate(u, c[u]), grid.Coordinate(w, c[w])},
                      {grid.Coordinate(u, c[u] + size), grid.Coordinate(w, c[w] + size)}};
  double t0, t1;
  InsetRange(bisector, face, kInset * grid.cell_size, t0, t1);
  if (corner >= 0 && !KeepToCorner(bisector, face, corner, t0, t1)) return bisector.middle;
  if (!(t0 < t1) || !std::isfinite(t0) || !std::isfinite(t1)) return bisector.middle;
  return NearestSignChange(field, bisector, t0, t1, counts);
}

}  // namespace zembra::toolkit::mesh
