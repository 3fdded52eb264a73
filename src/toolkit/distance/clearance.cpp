#include "toolkit/distance/clearance.h"

#include <algorithm>
#include <cmath>

namespace zembra::toolkit::distance {

namespace {

using interval_detail::Up;

// The largest square over the interval, rounded up.
double LargestSquare(const Interval& e) {
  const double m = std::max(std::fabs(e.lo), std::fabs(e.hi));
  return Up(m * m);
}

// The interval dot product g · v.
Interval Along(const Interval g[3], const Vec3& v) { return g[0] * v.x + g[1] * v.y + g[2] * v.z; }

// Two unit vectors completing u (unit) to an orthonormal frame.
void CompleteFrame(const Vec3& u, Vec3& e1, Vec3& e2) {
  const Vec3 axis = std::fabs(u.x) <= std::fabs(u.y) && std::fabs(u.x) <= std::fabs(u.z)
                        ? Vec3{1, 0, 0}
                        : (std::fabs(u.y) <= std::fabs(u.z) ? Vec3{0, 1, 0} : Vec3{0, 0, 1});
  e1 = Normalized(Cross(u, axis));
  e2 = Normalized(Cross(u, e1));
}

}  // namespace

double BoxDistanceBelow(const Vec3& p, const Box3& box) {
  double sum = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double gap = std::max({0.0, box.min[a] - p[a], p[a] - box.max[a]});
    sum += gap * gap;
  }
  return std::sqrt(sum) * (1.0 - kRoundingSlack);
}

double DistanceAbove(const Vec3& a, const Vec3& b) {
  return Up(Length(a - b) * (1.0 + kRoundingSlack) + 0x1p-1000);
}

Vec3 ClampToBox(const Vec3& p, const Box3& box) {
  return {std::clamp(p.x, box.min[0], box.max[0]), std::clamp(p.y, box.min[1], box.max[1]),
          std::clamp(p.z, box.min[2], box.max[2])};
}

bool SegmentEntry(const Vec3& p, const Vec3& q, const Box3& box, Vec3& entry) {
  const Vec3 d = q - p;
  double enter = 0.0, leave = 1.0;
  for (int a = 0; a < 3; ++a) {
    if (d[a] == 0.0) {
      if (p[a] < box.min[a] || p[a] > box.max[a]) return false;
      continue;
    }
    double t0 = (box.min[a] - p[a]) / d[a], t1 = (box.max[a] - p[a]) / d[a];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (!(enter <= leave)) return false;
  entry = ClampToBox(p + d * enter, box);
  return true;
}

namespace {

// The whole-ball bound (see ClearRadius), for h's lower bound h_c at c and
// the gradients g of −h.
double BallBound(const Vec3& p, const Vec3& c, double h_c, const Interval g[3]) {
  const Vec3 offset = c - p;
  const double t = Length(offset);
  Vec3 u;
  if (t > 0.0) {
    u = offset * (1.0 / t);
  } else {
    u = Normalized(
        Vec3{0.5 * (g[0].lo + g[0].hi), 0.5 * (g[1].lo + g[1].hi), 0.5 * (g[2].lo + g[2].hi)});
    if (!(Length(u) > 0.0)) u = {1, 0, 0};
  }
  Vec3 e1, e2;
  CompleteFrame(u, e1, e2);
  const Interval along = Along(g, u);
  const double w_sq = Up(LargestSquare(Along(g, e1)) + LargestSquare(Along(g, e2)));
  const double largest = Up(std::sqrt(Up(LargestSquare(along) + w_sq)));
  if (!std::isfinite(largest)) return 0.0;
  if (largest == 0.0) return INFINITY;  // constant over the cell, and not zero at c
  double radius = INFINITY;
  for (const double a : {along.lo, along.hi}) {
    const double numerator = h_c * (1.0 - kRoundingSlack) + t * a - kRoundingSlack * t * largest;
    if (!(numerator > 0.0)) return 0.0;
    const double denominator = std::sqrt(a * a + w_sq) + kRoundingSlack * largest;
    radius = std::min(radius, numerator / denominator);
  }
  return std::isfinite(radius) ? radius * (1.0 - kRoundingSlack) : 0.0;
}

// The split bound (see ClearRadius): h(x) ≥ h(c) − E − g₀·(x − c) over the
// cell, so no zero lies where g₀·(x − p) < k = h(c) − E + g₀·(c − p). The
// largest of g₀·(x − p) over ball(p, r) ∩ cell is at most its largest over
// the ball (r·|g₀|), and at most its largest over the ball cut by the plane
// of any one face: where the ball's farthest point along g₀ lies beyond
// that plane, the largest lies on it, g₀ₐ·δ + sqrt(r² − δ²)·|g₀ without
// its a-th part| (δ the plane's offset from p along axis a). Each bound
// gives a radius, and the largest holds.
double SplitBound(const Vec3& p, const Vec3& c, double h_c, const Interval g[3], const Box3& cell) {
  Vec3 middle;
  double spread = 0.0;  // E = Σ eᵢ·|xᵢ − cᵢ| over the cell, from above
  for (int a = 0; a < 3; ++a) {
    middle[a] = 0.5 * (g[a].lo + g[a].hi);
    const double e = Up(std::max(g[a].hi - middle[a], middle[a] - g[a].lo));
    const double reach = Up(std::max(c[a] - cell.min[a], cell.max[a] - c[a]));
    spread = Up(spread + Up(e * reach));
  }
  const double length = Length(middle);
  const double t = Length(c - p);
  if (!std::isfinite(spread) || !std::isfinite(length) || !std::isfinite(t)) return 0.0;
  const double k = h_c * (1.0 - kRoundingSlack) - spread * (1.0 + kRoundingSlack) +
                   Dot(middle, c - p) - kRoundingSlack * length * t;
  if (!(k > 0.0)) return 0.0;
  if (length == 0.0) return INFINITY;  // h stays within E of h(c) > E
  double radius = k / (length * (1.0 + kRoundingSlack));
  for (int a = 0; a < 3; ++a) {
    const double b1 = middle[(a + 1) % 3], b2 = middle[(a + 2) % 3];
    const double across = std::sqrt(b1 * b1 + b2 * b2) * (1.0 + kRoundingSlack);
    for (const bool lower : {true, false}) {
      const double plane = lower ? cell.min[a] : cell.max[a];
      const double delta = plane - p[a];
      const double rest =
          k - middle[a] * delta - kRoundingSlack * (k + std::fabs(middle[a] * delta));
      if (!(rest > 0.0) || !(across > 0.0)) continue;
      const double height = rest / across;
      const double r = std::sqrt(delta * delta + height * height);
      // The plane bounds the cut only where the ball's farthest point is beyond it.
      const double farthest = p[a] + r * (middle[a] / length);
      if (lower ? farthest < plane : farthest > plane) {
        radius = std::max(radius, r * (1.0 - kRoundingSlack));
      }
    }
  }
  return radius;
}

}  // namespace

double ClearRadius(const Vec3& p, const Vec3& c, const Interval& at_c, const GradientBox& gradient,
                   const Box3& cell) {
  if (std::isnan(at_c.lo) || std::isnan(at_c.hi) || at_c.ContainsZero()) return 0.0;
  const bool positive = at_c.lo > 0.0;
  const double h_c =
      positive ? at_c.lo : -at_c.hi;  // the sign-made-positive value at c, from below
  Interval g[3];                      // gradients of −h
  for (int a = 0; a < 3; ++a) {
    g[a] = positive ? -gradient.d[a] : gradient.d[a];
    if (!std::isfinite(g[a].lo) || !std::isfinite(g[a].hi)) return 0.0;
  }
  return std::max(BallBound(p, c, h_c, g), SplitBound(p, c, h_c, g, cell));
}

}  // namespace zembra::toolkit::distance
