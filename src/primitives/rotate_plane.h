// Turning a point of a coordinate plane, for solids placed in a rotated frame.
#pragma once

#include <cmath>

namespace zembra {

/// A point of a coordinate plane, turned in place by RotatePlane.
template <class T>
struct Pair {
  T first;
  T second;
};

/// The cosine and sine of a turning angle.
struct PlaneTurn {
  double cos;
  double sin;
};

/// The turn by t radians, from the platform's cos and sin.
inline PlaneTurn TurnBy(double t) { return {std::cos(t), std::sin(t)}; }

/// Overwrites the pair (p, q) with (p·c + q·s, q·c − p·s): the point turned
/// clockwise by the turn's angle, so that a solid evaluated at the new pair is
/// the solid turned counter-clockwise. Both values come from the pair on entry.
template <class T>
inline void RotatePlane(Pair<T>* pair, PlaneTurn turn) {
  const T p = pair->first;
  const T q = pair->second;
  pair->first = p * turn.cos + q * turn.sin;
  pair->second = q * turn.cos - p * turn.sin;
}

/// RotatePlane by an angle t in radians.
template <class T>
inline void RotatePlane(Pair<T>* pair, double t) {
  RotatePlane(pair, TurnBy(t));
}

}  // namespace zembra
