// The Oct model: a standing figure of 40 primitive solids (ellipsoids,
// spheres, cylinders along z, tori and half-spaces) in one fixed tree.
#pragma once

#include "primitives/r_functions.h"
#include "primitives/torus.h"

namespace zembra {

namespace oct {

/// An arc torus about axis Z, ring radius 10 and tube radius 0.2 in the plane
/// Z = 4.5, from D, the squared distance from its axis.
template <class T>
inline T ArcTorus(const T& d, const T& z_arc_sq) {
  // Both constants follow from the radii: 20 is 2 · 10 and 99.96 is 10² − 0.2². A tube radius of
  // 0.3 would need 99.91 here.
  return TorusGrouped(d, z_arc_sq, 20.0, 99.96);
}

}  // namespace oct

/// The Oct field at (x, y, z): positive inside, zero on the surface.
template <class T>
inline T OctField(const T& x, const T& y, const T& z) {
  using oct::ArcTorus;
  // All constants below are in tenths of the caller's unit: the top of the head, Y = 4.5 + 5.5 =
  // 10, is at y = 1. A factor inside a square is the reciprocal of a semi-axis, such as 0.1818…
  // for 5.5.
  const T X = x * 10.0;
  const T Y = y * 10.0;
  const T Z = z * 10.0;

  // Head group. The head and its two forward-moved copies share their first
  // two terms.
  const T head_xy = 1.0 - Sq(X * 0.16666666666666666) - Sq((Y - 4.5) * 0.18181818181818182);
  const T s1 = head_xy - Sq((Z - 0.4) * 0.16666666666666666);
  // With no Z term this cylinder runs right through the head. Its patch shows at the front alone,
  // because s1 sits 0.4 ahead of s8 and the patch's back stays inside s8.
  const T s2 = 1.0 - Sq((X + 1.5) * 0.6666666666666666) - Sq((Y - 7.5) * 0.7142857142857143);
  const T s3 = 1.0 - Sq((X + 0.3) * 3.3333333333333335) - Sq((Y - 7.5) * 3.3333333333333335) -
               Sq((Z - 5.5) * 3.3333333333333335);
  const T s4 = 1.0 - Sq((X - 1.5) * 0.6666666666666666) - Sq((Y - 7.5) * 0.7142857142857143);
  const T s5 = 1.0 - Sq((X - 0.3) * 3.3333333333333335) - Sq((Y - 7.5) * 3.3333333333333335) -
               Sq((Z - 5.5) * 3.3333333333333335);
  const T s6 = head_xy - Sq((Z - 0.3) * 0.16666666666666666);
  const T s7 = 1.0 - Sq(X * 0.2127659574468085) - Sq((Y - 3.7) * 0.2222222222222222);
  const T s8 = head_xy - Sq(Z * 0.16666666666666666);
  const T s9 = 1.0 - Sq(X * 1.25) - Sq((Y - 6.5) * 1.25) - Sq((Z - 5.9) * 1.25);
  const T s10 = 1.0 - Sq(X * 0.25) - Sq((Y - 4.5) * 0.25) - Sq((Z - 6.0) * 0.25);
  // Positive below Y = 4.5, the centre height of the ball s10, so the two together give its lower
  // half.
  const T s11 = 4.5 - Y;

  // Body group.
  const T x_sq = Sq(X);
  const T body_xy = 1.0 - Sq(X * 0.2222222222222222) - Sq((Y + 2.0) * 0.16666666666666666);
  const T s12 = body_xy - Sq(Z * 0.2222222222222222);
  const T s13 = 1.0 - Y;
  const T s14 = Y + 6.0;
  // A ring of radius 4 around the Y axis with tube radius 0.5: 0.25 is 0.5², 16 is 4² and 8 is 2 ·
  // 4.
  const T s15 = TorusHeightBetween(0.25, x_sq, Sq(Y), Sq(Z), 16.0, 8.0);
  const T s16 = 1.0 - Sq(X * 0.625) - Sq((Y + 3.0) * 0.625);
  const T s17 = -3.0 - Y;
  const T s18 = body_xy - Sq((Z - 0.6) * 0.2222222222222222);
  const T s19 = body_xy - Sq((Z - 0.3) * 0.2222222222222222);
  const T s20 = 1.0 - Sq(X * 0.4347826086956522) - Sq((Y + 3.0) * 0.4347826086956522);
  // Not divided by the radius, so the centre value is 0.8² = 0.64 and not 1. Rescaling would keep
  // the surface but change the values that the blends mix.
  const T s21 = 0.64 - x_sq - Sq(Y) - Sq(Z - 4.5);

  // Leg group.
  const T s22 =
      1.0 - Sq((X - 3.0) * 0.3333333333333333) - Sq((Y + 7.5) * 0.6666666666666666) - Sq(Z * 0.25);
  const T s23 = 1.0 - Sq(X - 2.0) - Sq(Y + 6.0) - Sq(Z * 0.5);
  const T s24 =
      1.0 - Sq((X + 3.0) * 0.3333333333333333) - Sq((Y + 7.5) * 0.6666666666666666) - Sq(Z * 0.25);
  const T s25 = 1.0 - Sq(X + 2.0) - Sq(Y + 6.0) - Sq(Z * 0.5);

  // Arm group.
  const T bar_y_sq = Sq(Y + 21.0);
  // A tube of radius 1 on a ring of radius 20 centred at Y = −21, so it peaks at Y = −1. At X =
  // ±8, where s27 and s28 cut it, its centre line has dropped to √(400 − 64) − 21 ≈ −2.67, within
  // the end balls s29 and s30.
  const T s26 = TorusHeightFirst(1.0, Sq(Z), x_sq, bar_y_sq, 400.0, 40.0);
  const T s27 = 8.0 - X;
  const T s28 = X + 8.0;
  const T s29 = 2.0 - Sq(X - 8.0) - Sq(Y + 2.5) - Sq(Z);
  const T s30 = 2.0 - Sq(X + 8.0) - Sq(Y + 2.5) - Sq(Z);

  // Arc group.
  const T z_arc_sq = Sq(Z - 4.5);
  const T arc_left_x_sq = Sq(X + 2.0);
  const T arc_right_x_sq = Sq(X - 2.0);
  // The three ring centres are 0.5 apart in Y and each tube is 0.4 thick, which leaves a gap of
  // 0.1 at the top: at X = −2 the centre lines are at Y = 6, 7 and 6.5.
  const T s31 = ArcTorus(Sq(Y + 4.0) + arc_left_x_sq, z_arc_sq);
  const T s32 = ArcTorus(Sq(Y + 3.0) + arc_left_x_sq, z_arc_sq);
  const T s33 = ArcTorus(Sq(Y + 3.5) + arc_left_x_sq, z_arc_sq);
  const T s34 = X + 7.0;
  const T s35 = X;
  const T s36 = Y;
  const T s37 = ArcTorus(Sq(Y + 4.0) + arc_right_x_sq, z_arc_sq);
  const T s38 = ArcTorus(Sq(Y + 3.0) + arc_right_x_sq, z_arc_sq);
  const T s39 = ArcTorus(Sq(Y + 3.5) + arc_right_x_sq, z_arc_sq);
  const T s40 = 7.0 - X;

  const T patch_neg = RIntersect(RIntersect(s1, s2), -s3);
  const T patch_pos = RIntersect(RIntersect(s1, s4), -s5);
  const T panel = RIntersect(s6, s7);
  const T face = RUnion(patch_neg, RUnion(patch_pos, RUnion(panel, s8)));
  const T face_with_ball = RUnion(face, s9);
  const T hollow = RIntersect(s10, s11);
  // The hollow is cut after the face layers are joined, since a layer added later would fill it
  // again. The body joins after the cut and so is not carved by it.
  const T head = RIntersect(face_with_ball, -hollow);

  const T trunk = RUnion(RIntersect(s12, RIntersect(s13, s14)), s15);
  const T front_discs = RUnion(RIntersect(RIntersect(s16, s17), s18), RIntersect(s19, s20));
  const T body = RUnion(RUnion(trunk, front_discs), s21);

  const T legs = RUnion(RUnion(s22, s23), RUnion(s24, s25));
  const T arms = RUnion(RUnion(RIntersect(RIntersect(s26, s27), s28), s29), s30);

  // Keeps the part of the rings with −7 < X < 0 and Y > 0. The plane s35 enters negated here and
  // as it is for the other side, so the two sets meet at X = 0.
  const T arcs_neg =
      RIntersect(RIntersect(RUnion(s31, RUnion(s32, s33)), RIntersect(s34, -s35)), s36);
  const T arcs_pos =
      RIntersect(RIntersect(RUnion(s37, RUnion(s38, s39)), RIntersect(s35, s40)), s36);
  const T arcs = RUnion(arcs_neg, arcs_pos);

  return RUnion(RUnion(RUnion(RUnion(head, body), legs), arms), arcs);
}

}  // namespace zembra
