// The distance benchmarks' query points, the same for a seed on every run:
// uniform in the box, or within a reach of the surface.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/inside.h"
#include "toolkit/core/vec3.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit {

/// `count` points drawn from `seed`: uniform in the box when `reach` is 0,
/// else each within `reach` (uniform in length, random in direction) of a
/// zero-set point found by bisecting between a random inside point and a
/// random outside one.
inline std::vector<Vec3> SeededPoints(const FieldSource& field, const Box3& box, int count,
                                      double reach, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto uniform = [&] {
    return Vec3{box.min[0] + box.Side(0) * unit(random), box.min[1] + box.Side(1) * unit(random),
                box.min[2] + box.Side(2) * unit(random)};
  };
  const auto inside_at = [&](const Vec3& p) { return IsInside(field.Value(p.x, p.y, p.z)); };
  std::vector<Vec3> points;
  if (reach <= 0.0) {
    for (int n = 0; n < count; ++n) points.push_back(uniform());
    return points;
  }
  while (static_cast<int>(points.size()) < count) {
    Vec3 inside = uniform(), outside = uniform();
    const bool first_inside = inside_at(inside);
    if (first_inside == inside_at(outside)) continue;
    if (!first_inside) std::swap(inside, outside);
    for (int step = 0; step < 60; ++step) {
      const Vec3 middle = (inside + outside) * 0.5;
      (inside_at(middle) ? inside : outside) = middle;
    }
    const Vec3 direction = Normalized({unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5});
    points.push_back(inside + direction * (reach * unit(random)));
  }
  return points;
}

}  // namespace zembra::toolkit
