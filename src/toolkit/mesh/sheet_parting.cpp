/*
 * Finds, for each pair of a cell's loops, the widest gap along a fixed set of directions and
 * records it as one half-space for each of the two sheets. Only after every pair has been tried
 * are the vertices moved, each in a single step that answers all its half-spaces together.
 */
#include "toolkit/mesh/sheet_parting.h"

#include <algorithm>
#include <cmath>

namespace zembra::toolkit::mesh {

namespace {

// Directions tried for a plane between two sheets of one cell: the axes, the
// face diagonals and the body diagonals.
constexpr double kPartingDirections[13][3] = {
    {1, 0, 0}, {0, 1, 0},  {0, 0, 1}, {1, 1, 0},  {1, -1, 0}, {1, 0, 1}, {1, 0, -1},
    {0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {-1, 1, 1}};

}  // namespace

// A point exactly on a plane passes, and an empty list accepts every point.
bool KeepsTo(const std::vector<HalfSpace>& sides, const Vec3& p) {
  for (const HalfSpace& side : sides) {
    if (Dot(side.direction, p) > side.bound) return false;
  }
  return true;
}

bool SeparateSheets(const std::vector<Vec3> (&loops)[kMaxSheets], int sheets, const Vec3& low,
                    const Vec3& high, Vec3* vertices, std::vector<HalfSpace> (&sides)[kMaxSheets]) {
  bool parted = true;
  for (int s = 0; s < sheets; ++s) {
    for (int t = s + 1; t < sheets; ++t) {
      double best_gap = 0.0, best_mid = 0.0;
      Vec3 best{0, 0, 0};
      for (const auto& d : kPartingDirections) {
        const Vec3 direction = Normalized({d[0], d[1], d[2]});
        // A gap counts only with loop s below loop t, so each direction is tried both ways round.
        for (const double sign : {1.0, -1.0}) {
          const Vec3 n = direction * sign;
          double s_high = -INFINITY, t_low = INFINITY;
          for (const Vec3& p : loops[s]) s_high = std::max(s_high, Dot(n, p));
          for (const Vec3& p : loops[t]) t_low = std::min(t_low, Dot(n, p));
          if (t_low - s_high > best_gap) {
            best_gap = t_low - s_high;
            best_mid = 0.5 * (t_low + s_high);
            best = n;
          }
        }
      }
      if (!(best_gap > 0.0)) {
        parted = false;
        continue;
      }
      // The middle half of the gap is left to neither sheet: with s reaching 1 and t starting at
      // 3, s is held to n·x ≤ 1.5 and t to n·x ≥ 2.5.
      const double margin = 0.25 * best_gap;
      sides[s].push_back({best, best_mid - margin});
      sides[t].push_back({-best, -best_mid - margin});
    }
  }
  for (int s = 0; s < sheets; ++s) {
    Vec3 centre{0, 0, 0};
    for (const Vec3& p : loops[s]) centre = centre + p;
    centre = centre * (1.0 / static_cast<double>(std::max<std::size_t>(loops[s].size(), 1)));
    for (int a = 0; a < 3; ++a) centre[a] = std::clamp(centre[a], low[a], high[a]);
    Vec3& v = vertices[s];
    double lambda = 0.0;
    for (const HalfSpace& side : sides[s]) {
      const double at_vertex = Dot(side.direction, v) - side.bound;
      const double at_centre = Dot(side.direction, centre) - side.bound;
      // The offset changes linearly towards the centre: 0.3 outside and 0.1 inside give 0.3 / 0.4
      // = 0.75, which lands on the plane. The largest fraction also serves the other sides that
      // hold the centre.
      if (at_vertex > 0.0 && at_centre < 0.0) {
        lambda = std::max(lambda, at_vertex / (at_vertex - at_centre));
      } else if (at_vertex > 0.0) {
        lambda = 1.0;
      }
    }
    v = v + (centre - v) * lambda;
  }
  return parted;
}

}  // namespace zembra::toolkit::mesh
