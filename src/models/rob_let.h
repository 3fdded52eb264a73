// The Rob_let model: the lowercase word robot in block letters, extruded into
// a slab along z.
#pragma once

#include "primitives/r_functions.h"

namespace zembra {

namespace rob_let {

/// A ring between radii sqrt(inner_sq) and sqrt(outer_sq), from the squared
/// offsets of the point from its centre.
template <class T>
inline T Ring(double outer_sq, double inner_sq, const T& dx_sq, const T& dy_sq) {
  return RIntersect(outer_sq - dx_sq - dy_sq, -(inner_sq - dx_sq - dy_sq));
}

}  // namespace rob_let

/// The Rob_let field at (x, y, z): positive inside, zero on the surface.
template <class T>
inline T RobLetField(const T& x, const T& y, const T& z) {
  using rob_let::Ring;
  const T X = x * 10.0;
  const T Y = y * 8.0;
  const T Z = z * 8.0;

  const T thickness_slab = RIntersect(Z + 3.0, 3.0 - Z);
  const T tall_band = RIntersect(3.0 - Y, Y + 3.0);
  const T middle_band = RIntersect(1.0 - Y, Y + 1.0);

  const T y_up_sq = Sq(Y - 1.0);
  const T y_down_sq = Sq(Y + 1.0);
  const T r_x_sq = Sq(X + 6.0);
  const T first_o_x_sq = Sq(X + 3.0);
  const T b_x_sq = Sq(X - 2.0);
  const T second_o_x_sq = Sq(X - 7.0);

  const T r_stem = RIntersect(X + 10.0, -9.0 - X);
  const T r_arch_ring = Ring(16.0, 9.0, r_x_sq, y_down_sq);
  const T r_arch_quadrant = RIntersect(-6.0 - X, Y + 1.0);

  const T first_o_left = RIntersect(X + 5.0, -4.0 - X);
  const T first_o_right = RIntersect(X + 2.0, -1.0 - X);
  const T first_o_upper = Ring(4.0, 1.0, first_o_x_sq, y_up_sq);
  const T first_o_lower = Ring(4.0, 1.0, first_o_x_sq, y_down_sq);

  const T b_stem = RIntersect(X, 1.0 - X);
  const T b_bowl = Ring(4.0, 1.0, b_x_sq, y_down_sq);

  const T second_o_left = RIntersect(X - 5.0, 6.0 - X);
  const T second_o_right = RIntersect(X - 8.0, 9.0 - X);
  const T second_o_lower = Ring(4.0, 1.0, second_o_x_sq, y_down_sq);
  const T second_o_upper = Ring(4.0, 1.0, second_o_x_sq, y_up_sq);

  const T t_stem = RIntersect(X - 12.0, 13.0 - X);
  const T t_bar = RIntersect(RIntersect(2.0 - Y, Y - 1.0), RIntersect(X - 10.0, 15.0 - X));

  const T stems = RIntersect(RUnion(RUnion(r_stem, b_stem), t_stem), tall_band);
  const T o_sides =
      RIntersect(RUnion(RUnion(first_o_left, first_o_right), RUnion(second_o_left, second_o_right)),
                 middle_band);
  // The second o's arcs enter lower arc first, unlike the first o's.
  const T o_arcs = RIntersect(
      RUnion(RUnion(first_o_upper, first_o_lower), RUnion(second_o_lower, second_o_upper)),
      -middle_band);
  const T curves = RUnion(RIntersect(r_arch_ring, r_arch_quadrant), b_bowl);
  const T letters = RUnion(RUnion(RUnion(RUnion(stems, o_sides), o_arcs), curves), t_bar);
  return RIntersect(letters, thickness_slab);
}

}  // namespace zembra
