// The one box type of the toolkit: an axis-aligned box of model space, with
// the few operations every part needs (union, longest side, octants, the
// check that it is a real box).
#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "toolkit/core/error.h"
#include "toolkit/core/vec3.h"

namespace zembra::toolkit::inline core {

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

/// The part of `a` within `b`: on each axis the larger low end and the
/// smaller high end (a low end above the high one where they do not overlap).
Box3 Intersection(const Box3& a, const Box3& b);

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

/// The smallest cell the toolkit divides a box into (a mesh's cell, a
/// picture's pixel), and the smallest side of a box: about 6.7e-139. Work on
/// a box forms lengths from a cell down to its last bit (the cell times
/// DBL_EPSILON: crossings found to a few ulps, insets and distances of small
/// fractions of a cell) and squares lengths (of gradients, of differences);
/// a subnormal length has lost bits and its square is zero. Cells of at
/// least this size keep all of those normal doubles: (2^-459 · 2^-52)² is
/// 2^-1022, the smallest normal double (DBL_MIN). (Subnormal cells gave
/// meshes with NaN vertices, or open ones.)
inline constexpr double kSmallestCell = 0x1p-459;

/// Throws UsageError unless every end of the box is finite and every side
/// (the difference of its ends) finite and at least kSmallestCell.
void CheckBox(const Box3& box);

/// Throws UsageError, the one message for a box too small for the work,
/// unless the cells it divides a box into (of size `cell`) are at least
/// kSmallestCell. `division` names the work ("16 cells", "a picture of 8x8
/// pixels"), `part` one piece of it ("cell", "pixel").
void CheckCellSize(double cell, const std::string& division, const std::string& part);

/// The error CheckCellSize throws, for work whose own arithmetic needs more
/// of the cells at the box's place (the mesher's grid points must differ,
/// rays must resolve a pixel): the same message.
UsageError BoxTooSmallFor(double cell, const std::string& division, const std::string& part);

}  // namespace zembra::toolkit::inline core
