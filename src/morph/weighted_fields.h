// The models as the blends see them: each field times its blend weight,
// rounded to the value type before it enters a blend.
#pragma once

#include "models/nihon.h"
#include "models/oct.h"
#include "models/rob_let.h"
#include "models/robot.h"

namespace zembra {

/// Oct, weighted by 0.5 (letter C).
template <class T>
inline T WeightedOct(const T& x, const T& y, const T& z) {
  return OctField(x, y, z) * 0.5;
}

/// Robot, weight 1 (letter R).
template <class T>
inline T WeightedRobot(const T& x, const T& y, const T& z) {
  return RobotField(x, y, z);
}

/// Rob_let, weighted by 0.125 (letter L).
template <class T>
inline T WeightedRobLet(const T& x, const T& y, const T& z) {
  return RobLetField(x, y, z) * 0.125;
}

/// Nihon, weight 1 (letter N).
template <class T>
inline T WeightedNihon(const T& x, const T& y, const T& z) {
  return NihonField(x, y, z);
}

}  // namespace zembra
