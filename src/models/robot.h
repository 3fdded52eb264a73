// The Robot model: a blocky robot figure standing along +y, facing +z.
#pragma once

#include "primitives/r_functions.h"

namespace zembra {

/// The Robot field at (x, y, z): positive inside, zero on the surface.
/// One left-leaning chain of unions, with the mouth slot and the hand
/// openings cut away at their places in it.
template <class T>
inline T RobotField(const T& x, const T& y, const T& z) {
  // Constants below are in eighths of the caller's unit: the figure runs from the soles at Y = −8
  // (y = −1) to the dome's top at Y = 7 (y = 0.875).
  const T X = x * 8.0;
  const T Y = y * 8.0;
  const T Z = z * 8.0;

  const T width = RIntersect(3.0 - X, X + 3.0);
  const T depth = RIntersect(Z + 3.0, 3.0 - Z);
  const T hand_y_sq = Sq(Y + 4.5);
  const T z_sq = Sq(Z);
  // This distance is zero on the line through both hand centres. Sqrt must stay the overloaded
  // one, as its dual version keeps the gradient finite there.
  const T hand_axis_distance = Sqrt(hand_y_sq + z_sq);
  const T eye_y_sq = Sq(Y - 4.2);
  const T twice_z = 2.0 * Z;

  const T body = RIntersect(RIntersect(width, RIntersect(2.0 - Y, Y + 4.0)), depth);
  // A wedge on the body's front face, where |Y| < 8 − 2Z: it spans Y = ±2 at Z = 3, ±1 at Z = 3.5,
  // and closes to an edge at Z = 4.
  const T chest_ridge =
      RIntersect(RIntersect(RIntersect(8.0 - (Y + twice_z), Y - twice_z + 8.0), width), Z - 3.0);
  // The head starts at Y = 2.2 and the body ends at Y = 2, so a gap of 0.2 stays open between
  // them.
  const T head = RIntersect(RIntersect(width, RIntersect(6.0 - Y, Y - 2.2)), depth);
  const T ear_pos =
      RIntersect(RIntersect(RIntersect(X - 3.0, 3.9 - X), RIntersect(5.0 - Y, Y - 3.3)),
                 RIntersect(Z + 0.9, 0.9 - Z));
  const T ear_neg =
      RIntersect(RIntersect(RIntersect(X + 3.9, -X - 3.0), RIntersect(5.0 - Y, Y - 3.3)),
                 RIntersect(Z + 0.9, 0.9 - Z));
  const T eye_pos = RIntersect(RIntersect(1.0 - Sq(X - 1.1) - eye_y_sq, Z - 3.0), 3.5 - Z);
  const T eye_neg = RIntersect(RIntersect(1.0 - Sq(X + 1.1) - eye_y_sq, Z - 3.0), 3.5 - Z);
  const T upper_arm_pos =
      RIntersect(RIntersect(RIntersect(X - 3.0, 5.5 - X), RIntersect(Y, 2.0 - Y)),
                 RIntersect(Z + 1.0, 1.0 - Z));
  const T upper_arm_neg =
      RIntersect(RIntersect(RIntersect(X + 5.5, -X - 3.0), RIntersect(Y, 2.0 - Y)),
                 RIntersect(Z + 1.0, 1.0 - Z));
  const T forearms = RIntersect(RUnion(1.0 - Sq(X - 4.2) - z_sq, 1.0 - Sq(X + 4.2) - z_sq),
                                RIntersect(-Y, Y + 3.0));
  // It has no front limit in Z, so the cut passes out through the face at Z = 3 and is 1 deep. Its
  // top at Y = 3.1 stays just below the eyes, which start at 3.2.
  const T mouth_slot =
      RIntersect(RIntersect(RIntersect(0.5 - X, X + 0.5), RIntersect(Y - 2.3, 3.1 - Y)), Z - 2.0);
  // The two tori group their sums differently; each is kept as it stands.
  const T twice_distance = 2.0 * hand_axis_distance;
  // With d the axis distance, 2d − d² − dx² − 0.75 equals 0.25 − (d − 1)² − dx²: a ring of radius
  // 1 with tube radius 0.5. Its top, at Y = −4.5 + 1.5 = −3, meets the forearm's end.
  const T hands = RUnion(twice_distance - (hand_y_sq + z_sq + Sq(X - 4.2) + 0.75),
                         twice_distance - (hand_y_sq + Sq(X + 4.2) + z_sq + 0.75));
  const T legs =
      RIntersect(RIntersect(RUnion(RIntersect(X - 0.6, 2.6 - X), RIntersect(-X - 0.6, X + 2.6)),
                            RIntersect(Y + 7.0, -Y - 4.0)),
                 RIntersect(1.5 - Z, Z + 1.5));
  // Removes a strip from the lower half of each ring, |Z| < 0.4 from Y = −4.5 down, which leaves
  // an open grip.
  const T hand_openings =
      RIntersect(RIntersect(RUnion(RIntersect(X - 3.7, 4.7 - X), RIntersect(-X - 3.7, X + 4.7)),
                            RIntersect(-Y - 4.5, Y + 6.0)),
                 RIntersect(Z + 0.4, 0.4 - Z));
  const T foot_y_sq = Sq(Y + 8.0) * 0.4444444444444444;
  const T foot_z_sq = z_sq * 0.0625;
  // The factors are 1/1.2², 1/1.5² and 1/4². The last term keeps the upper half of each ellipsoid,
  // whose top at Y = −6.5 overlaps the leg's end at −7.
  const T feet = RIntersect(RUnion(1.0 - Sq(X - 1.6) * 0.6944444444444444 - foot_y_sq - foot_z_sq,
                                   1.0 - Sq(X + 1.6) * 0.6944444444444444 - foot_y_sq - foot_z_sq),
                            Y + 8.0);
  const T dome = 1.0 - Sq(X) - Sq(Y - 6.0) - z_sq;

  T field = RUnion(body, chest_ridge);
  field = RUnion(field, head);
  field = RUnion(field, ear_pos);
  field = RUnion(field, ear_neg);
  field = RUnion(field, eye_pos);
  field = RUnion(field, eye_neg);
  field = RUnion(field, upper_arm_pos);
  field = RUnion(field, upper_arm_neg);
  field = RUnion(field, forearms);
  // The slot must be cut after the head is joined, or the head would fill it again. The hand
  // openings likewise have to follow the hands.
  field = RIntersect(field, -mouth_slot);
  field = RUnion(field, hands);
  field = RUnion(field, legs);
  field = RIntersect(field, -hand_openings);
  field = RUnion(field, feet);
  return RUnion(field, dome);
}

}  // namespace zembra
