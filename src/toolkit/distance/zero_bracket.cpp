#include "toolkit/distance/zero_bracket.h"

#include <algorithm>
#include <cmath>

#include "toolkit/distance/clearance.h"

namespace zembra::toolkit::distance {

namespace {

constexpr int kFootSteps = 24;  // foot-point iterations; most settle in a few
constexpr int kWidenings = 20;  // growths of the sought bracket, four times each
constexpr int kBisections = 120;
// A foot-point step this small, against the tolerance, has settled.
constexpr double kSettled = 1e-3;

bool InRegion(const Box3& region, const Vec3& x) {
  for (int a = 0; a < 3; ++a) {
    if (!(x[a] >= region.min[a] && x[a] <= region.max[a])) return false;
  }
  return true;
}

// The sign of the double value (0 for zero and NaN: neither side).
int ValueSign(double value) { return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0); }

// +1 or −1 where the exact field is proven positive or negative at x (its
// enclosure at the point into `at`); 0 where that holds zero.
int ProvenSign(const FieldSource& field, const Vec3& x, EvaluationCounts& counts, Interval& at) {
  ++counts.enclosures;
  at = field.Enclose(Interval(x.x), Interval(x.y), Interval(x.z));
  return at.lo > 0.0 ? 1 : (at.hi < 0.0 ? -1 : 0);
}

// The foot-point iteration from `start`: `foot` near the zero set where the
// offset from p is along the gradient, `normal` the unit gradient there.
bool SettleFoot(const FieldSource& field, const Box3& region, const Vec3& p, const Vec3& start,
                double tolerance, EvaluationCounts& counts, Vec3& foot, Vec3& normal) {
  const double reach = LongestSide(region);
  Vec3 x = start;
  for (int step = 0; step < kFootSteps; ++step) {
    ++counts.gradients;
    const Dual d = field.ValueAndGradient(x.x, x.y, x.z);
    const Vec3 g{d.dx, d.dy, d.dz};
    const double g_sq = Dot(g, g);
    if (!(g_sq > 0.0) || !std::isfinite(g_sq) || !std::isfinite(d.value)) return false;
    const Vec3 on = x - g * (d.value / g_sq);  // Newton's step onto the zero set
    if (!(Length(on - x) <= reach)) return false;
    normal = g * (1.0 / std::sqrt(g_sq));
    foot = on;
    // The point of the tangent plane at `on` nearest p.
    const Vec3 next = ClampToBox(p - normal * Dot(p - on, normal), region);
    const bool settled = Length(next - x) <= kSettled * tolerance;
    x = next;
    if (settled) break;
  }
  return InRegion(region, foot);
}

// Bisects [s0, s1] on the line p + s·u, whose ends' double values have signs
// sign0 and −sign0, down to a quarter of the tolerance, and proves the
// ends' signs; false when they cannot be proven apart.
bool ProveBisected(const FieldSource& field, const Vec3& p, const Vec3& u, double s0, double s1,
                   int sign0, double tolerance, EvaluationCounts& counts, ZeroBracket& bracket) {
  const auto at = [&](double s) { return p + u * s; };
  for (int n = 0; n < kBisections && s1 - s0 > 0.25 * tolerance; ++n) {
    const double middle = 0.5 * (s0 + s1);
    if (!(middle > s0 && middle < s1)) break;
    ++counts.values;
    const Vec3 m = at(middle);
    (ValueSign(field.Value(m.x, m.y, m.z)) == sign0 ? s0 : s1) = middle;
  }
  bracket.a = at(s0);
  bracket.b = at(s1);
  const int proven0 = ProvenSign(field, bracket.a, counts, bracket.at_a);
  return proven0 != 0 && proven0 * ProvenSign(field, bracket.b, counts, bracket.at_b) < 0;
}

}  // namespace

bool BracketZeroOnSegment(const FieldSource& field, const Vec3& from, const Vec3& to,
                          double tolerance, EvaluationCounts& counts, ZeroBracket& bracket) {
  const double length = Length(to - from);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const Vec3 u = (to - from) * (1.0 / length);
  counts.values += 2;
  const int sign0 = ValueSign(field.Value(from.x, from.y, from.z));
  const int sign1 = ValueSign(field.Value(to.x, to.y, to.z));
  if (sign0 == 0 || sign1 == 0 || sign0 == sign1) return false;
  return ProveBisected(field, from, u, 0.0, length, sign0, tolerance, counts, bracket);
}

bool BracketZeroNear(const FieldSource& field, const Box3& region, const Vec3& p, const Vec3& start,
                     double tolerance, EvaluationCounts& counts, ZeroBracket& bracket) {
  Vec3 foot, normal;
  if (!SettleFoot(field, region, p, start, tolerance, counts, foot, normal)) return false;
  // The line from p through the foot (along the normal when p is on it).
  const Vec3 offset = foot - p;
  double centre = Length(offset);
  const Vec3 u = centre > kSettled * tolerance ? offset * (1.0 / centre) : normal;
  if (!(centre > kSettled * tolerance)) centre = 0.0;
  const auto at = [&](double s) { return p + u * s; };
  const double longest = LongestSide(region);
  double half = tolerance / 8.0;
  for (int widening = 0; widening < kWidenings && half <= longest; ++widening, half *= 4.0) {
    double s0 = centre - half, s1 = centre + half;
    if (!InRegion(region, at(s0)) || !InRegion(region, at(s1))) return false;
    counts.values += 2;
    const Vec3 a0 = at(s0), b0 = at(s1);
    const int sign0 = ValueSign(field.Value(a0.x, a0.y, a0.z));
    const int sign1 = ValueSign(field.Value(b0.x, b0.y, b0.z));
    if (sign0 == 0 || sign1 == 0 || sign0 == sign1) continue;
    if (ProveBisected(field, p, u, s0, s1, sign0, tolerance, counts, bracket)) return true;
    // The ends lie within the field's rounding of the zero set: look wider around it.
    centre = 0.5 * (Dot(bracket.a - p, u) + Dot(bracket.b - p, u));
  }
  return false;
}

}  // namespace zembra::toolkit::distance
