// The one box type of the toolkit: an axis-aligned box of model space, with
// the few operations every part needs (union, longest side, octants, the
// check that it is a real box).
#pragma once

#include <algorithm>
#include <array>

#include "toolkit/core/vec3.h"

namespace zembra::toolkit {

/// An axis-aligned box of model space: min[a] ≤ max[a] on each axis a.
struct Box3 {
  double min[3] = {0, 0, 0};
  double max[3] = {0, 0, 0};

  Vec3 Low() const { return {min[0], min[1], min[2]}; }
  Vec3 High() const { return {max[0], max[1], max[2]}; }
  Vec3 Centre() const;
  /// The extent along axis a.
  double Side(int axis) const { return max[axis] - min[axis]; }
};

/// The smallest box holding both.
Box3 Union(const Box3& a, const Box3& b);

/// The box's largest extent.
double LongestSide(const Box3& box);

/// Which half of each axis octant `child` (0 to 7) takes: bit a of child set
/// means the upper half along axis a. Every octree of the toolkit numbers
/// its children this way (x fastest), so searches visit them in one order.
constexpr std::array<int, 3> OctantBits(int child) {
  return {child & 1, (child >> 1) & 1, (child >> 2) & 1};
}

/// Octant `child` of the box, split at its centre.
Box3 Octant(const Box3& box, int child);

/// Throws UsageError unless every end of the box is finite and every side
/// (the difference of its ends) positive and finite.
void CheckBox(const Box3& box);

}  // namespace zembra::toolkit
