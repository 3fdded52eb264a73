/*
 * Computes on boxes one axis at a time in plain doubles, and turns an unusable box into a
 * UsageError whose message names the problem. The arithmetic checks nothing and returns new boxes
 * by value. CheckBox judges a box's own ends and sides, while CheckCellSize judges the pieces it
 * is cut into and takes its error from BoxTooSmallFor, which keeps the wording in one place.
 */
#include "toolkit/core/box.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "toolkit/core/error.h"

namespace zembra::toolkit::inline core {

Vec3 Box3::Centre() const {
  return {0.5 * (min[0] + max[0]), 0.5 * (min[1] + max[1]), 0.5 * (min[2] + max[2])};
}

Box3 Union(const Box3& a, const Box3& b) {
  Box3 result;
  for (int axis = 0; axis < 3; ++axis) {
    result.min[axis] = std::min(a.min[axis], b.min[axis]);
    result.max[axis] = std::max(a.max[axis], b.max[axis]);
  }
  return result;
}

Box3 Intersection(const Box3& a, const Box3& b) {
  Box3 result;
  for (int axis = 0; axis < 3; ++axis) {
    // Nothing is clamped: [0, 1] and [2, 3] give min 2 and max 1, so Side is -1.
    result.min[axis] = std::max(a.min[axis], b.min[axis]);
    result.max[axis] = std::min(a.max[axis], b.max[axis]);
  }
  return result;
}

double LongestSide(const Box3& box) { return std::max({box.Side(0), box.Side(1), box.Side(2)}); }

Box3 Octant(const Box3& box, int child) {
  const std::array<int, 3> upper = OctantBits(child);
  Box3 octant;
  for (int axis = 0; axis < 3; ++axis) {
    // Both halves use this same value, so neighbouring octants share a face exactly. Child 5
    // (binary 101) of a box from 0 to 2 spans x 1..2, y 0..1, z 1..2.
    const double middle = 0.5 * (box.min[axis] + box.max[axis]);
    octant.min[axis] = upper[axis] ? middle : box.min[axis];
    octant.max[axis] = upper[axis] ? box.max[axis] : middle;
  }
  return octant;
}

void CheckBox(const Box3& box) {
  const char* names = "xyz";
  for (int axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(box.min[axis]) || !std::isfinite(box.max[axis])) {
      throw UsageError(std::string("box is not finite along ") + names[axis]);
    }
    char text[160];
    if (!(box.max[axis] > box.min[axis])) {
      std::snprintf(text, sizeof text, "box has zero or negative size along %c (%.17g to %.17g)",
                    names[axis], box.min[axis], box.max[axis]);
      throw UsageError(text);
    }
    // Finite ends can still overflow: -1e308 to 1e308 gives infinity, which would pass the size
    // test below.
    if (!std::isfinite(box.Side(axis))) {
      std::snprintf(text, sizeof text,
                    "box is too large along %c: its size (%.17g to %.17g) is not finite",
                    names[axis], box.min[axis], box.max[axis]);
      throw UsageError(text);
    }
    if (!(box.Side(axis) >= kSmallestCell)) {
      std::snprintf(text, sizeof text,
                    "box is too small along %c (%.17g to %.17g): a side must be at least %.2g",
                    names[axis], box.min[axis], box.max[axis], kSmallestCell);
      throw UsageError(text);
    }
  }
}

void CheckCellSize(double cell, const std::string& division, const std::string& part) {
  // Negated so that a NaN cell throws too.
  if (!(cell >= kSmallestCell)) throw BoxTooSmallFor(cell, division, part);
}

UsageError BoxTooSmallFor(double cell, const std::string& division, const std::string& part) {
  char size[32];
  std::snprintf(size, sizeof size, "%.3g", cell);
  return UsageError("box is too small for " + division + " at its place: a " + part + " of " +
                    size + " is below the coordinates' precision");
}

}  // namespace zembra::toolkit::inline core
