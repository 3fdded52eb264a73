// The box solid: three slabs joined by intersection.
#pragma once

#include "primitives/r_functions.h"
#include "zembra.h"

namespace zembra {

/// The box with corner (c0, c1, c2) and edge lengths du, dv, dw along the
/// coordinates u, v, w; positive inside, zero on its faces. The corner record
/// has the layout of Point3 and is only read.
template <class T>
inline T Box(const T& u, const T& v, const T& w, const Point3* corner, double du, double dv,
             double dw) {
  const double c0 = corner->x;
  const double c1 = corner->y;
  const double c2 = corner->z;
  const T slab_u = RIntersect(u - c0, (c0 + du) - u);
  const T slab_v = RIntersect(v - c1, (c1 + dv) - v);
  const T slab_w = RIntersect(w - c2, (c2 + dw) - w);
  return RIntersect(RIntersect(slab_u, slab_v), slab_w);
}

}  // namespace zembra
