// The Nihon model: the character 日 extruded along z, intersected with the
// character 本 extruded along x.
#pragma once

#include "primitives/box.h"
#include "primitives/r_functions.h"
#include "primitives/rotate_plane.h"
#include "zembra.h"

namespace zembra {

namespace nihon {

// cos(0.785) and sin(0.785), correctly rounded. The falling strokes always
// turn by the literal angle 0.785 (not π/4), so the two values are written
// out here: no platform's cos or sin can then move a bit of the field.
inline constexpr PlaneTurn kFallingTurnPositive{0x1.6a2ecb934b59ap-1, 0x1.69e4fd79ac743p-1};
// The turn by −0.785: cos is even and sin odd, exactly.
inline constexpr PlaneTurn kFallingTurnNegative{0x1.6a2ecb934b59ap-1, -0x1.69e4fd79ac743p-1};

inline constexpr Point3 kBlockCorner{-4, -4, -4};
inline constexpr Point3 kUpperWindowCorner{-2, 1, -6};
inline constexpr Point3 kLowerWindowCorner{-2, -3, -6};
inline constexpr Point3 kStemCorner{-1, -4, -4};
inline constexpr Point3 kLowerBarCorner{-2, -3, -4};
inline constexpr Point3 kUpperBarCorner{-4, 1, -4};
inline constexpr Point3 kFallingStrokeCorner{-0.5, -6, -4};

}  // namespace nihon

/// The Nihon field at (x, y, z): positive inside, zero on the surface.
template <class T>
inline T NihonField(const T& x, const T& y, const T& z) {
  using namespace nihon;
  const T X = x * 5.5;
  const T Y = y * 5.0;
  const T Z = z * 5.5;

  const T block = Box(X, Y, Z, &kBlockCorner, 8, 8, 8);
  const T upper_window = Box(X, Y, Z, &kUpperWindowCorner, 4, 2, 12);
  const T lower_window = Box(X, Y, Z, &kLowerWindowCorner, 4, 2, 12);
  const T sun = RIntersect(RIntersect(block, -upper_window), -lower_window);

  const T stem = Box(Z, Y, X, &kStemCorner, 2, 8, 8);
  const T lower_bar = Box(Z, Y, X, &kLowerBarCorner, 4, 1, 8);
  const T upper_bar = Box(Z, Y, X, &kUpperBarCorner, 8, 1, 8);

  const T y_below_bar = Y - 2.0;
  Pair<T> positive{Z, y_below_bar};
  RotatePlane(&positive, kFallingTurnPositive);
  const T falling_positive =
      Box(positive.first, positive.second, X, &kFallingStrokeCorner, 1, 6, 8);
  Pair<T> negative{Z, y_below_bar};
  RotatePlane(&negative, kFallingTurnNegative);
  const T falling_negative =
      Box(negative.first, negative.second, X, &kFallingStrokeCorner, 1, 6, 8);

  const T book = RUnion(RUnion(RUnion(RUnion(stem, lower_bar), upper_bar), falling_positive),
                        falling_negative);
  return RIntersect(sun, book);
}

}  // namespace zembra
