// The four-model morph: Oct, Robot, Nihon and Rob_let at the corners of the
// unit square of (s, u), bilinear in between.
#pragma once

#include "morph/morph2.h"

namespace zembra {

/// The bilinear blend of all four weighted fields; tests neither parameter.
template <class T>
inline T Morph4(const T& x, const T& y, const T& z, double s, double u) {
  const T c = WeightedOct(x, y, z);
  const T n = WeightedNihon(x, y, z);
  const T r = WeightedRobot(x, y, z);
  const T l = WeightedRobLet(x, y, z);
  const double one_minus_s = 1.0 - s;
  const T along_u0 = c * one_minus_s + r * s;
  const T along_u1 = n * one_minus_s + l * s;
  return along_u0 * (1.0 - u) + along_u1 * u;
}

/// The four-model field as FMeta4 defines it, before the export's sign flip:
/// on the square's edges the two-model blends (one model at a corner, two on
/// an edge), inside it Morph4. s is tested before u.
template <class T>
inline T Meta4Field(const T& x, const T& y, const T& z, double s, double u) {
  if (s == 0.0) return MorphCN(x, y, z, u);
  if (s == 1.0) return MorphRL(x, y, z, u);
  if (u == 0.0) return MorphCR(x, y, z, s);
  if (u == 1.0) return MorphNL(x, y, z, s);
  return Morph4(x, y, z, s, u);
}

}  // namespace zembra
