// The two-model morphs: a straight line from one weighted field (t = 0) to
// another (t = 1), never clamped.
#pragma once

#include "morph/weighted_fields.h"

namespace zembra {

/// The blend b·t + (1 − t)·a, each product rounded before the sum.
template <class T>
inline T Blend(const T& a, const T& b, double t) {
  return b * t + (1.0 - t) * a;
}

/// A two-model morph: Models names the weighted fields it blends
/// (Models::First at t = 0, Models::Second at t = 1) and whether the exact
/// ends of t (either zero counts as 0) evaluate that one model alone
/// (Models::kShortcuts). The same Models lets a kernel evaluate the two
/// fields over many points in separate passes before blending them.
template <class Models, class T>
inline T TwoModelMorph(const T& x, const T& y, const T& z, double t) {
  if constexpr (Models::kShortcuts) {
    if (t == 0.0) return Models::First(x, y, z);
    if (t == 1.0) return Models::Second(x, y, z);
  }
  const T a = Models::First(x, y, z);
  const T b = Models::Second(x, y, z);
  return Blend(a, b, t);
}

/// Models for TwoModelMorph from two weighted field templates.
#define ZEMBRA_TWO_MODELS(Name, FirstField, SecondField, shortcuts) \
  struct Name {                                                     \
    static constexpr bool kShortcuts = shortcuts;                   \
    template <class T>                                              \
    static T First(const T& x, const T& y, const T& z) {            \
      return FirstField(x, y, z);                                   \
    }                                                               \
    template <class T>                                              \
    static T Second(const T& x, const T& y, const T& z) {           \
      return SecondField(x, y, z);                                  \
    }                                                               \
  }

ZEMBRA_TWO_MODELS(OctRobot, WeightedOct, WeightedRobot, true);
ZEMBRA_TWO_MODELS(RobotRobLet, WeightedRobot, WeightedRobLet, true);
ZEMBRA_TWO_MODELS(NihonRobLet, WeightedNihon, WeightedRobLet, true);
ZEMBRA_TWO_MODELS(OctNihon, WeightedOct, WeightedNihon, true);
// These two evaluate both models at every t.
ZEMBRA_TWO_MODELS(NihonRobot, WeightedNihon, WeightedRobot, false);
ZEMBRA_TWO_MODELS(OctRobLet, WeightedOct, WeightedRobLet, false);
#undef ZEMBRA_TWO_MODELS

/// Oct (t = 0) to Robot (t = 1).
template <class T>
inline T MorphCR(const T& x, const T& y, const T& z, double t) {
  return TwoModelMorph<OctRobot>(x, y, z, t);
}

/// Robot (t = 0) to Rob_let (t = 1).
template <class T>
inline T MorphRL(const T& x, const T& y, const T& z, double t) {
  return TwoModelMorph<RobotRobLet>(x, y, z, t);
}

/// Nihon (t = 0) to Rob_let (t = 1).
template <class T>
inline T MorphNL(const T& x, const T& y, const T& z, double t) {
  return TwoModelMorph<NihonRobLet>(x, y, z, t);
}

/// Oct (t = 0) to Nihon (t = 1).
template <class T>
inline T MorphCN(const T& x, const T& y, const T& z, double t) {
  return TwoModelMorph<OctNihon>(x, y, z, t);
}

/// Nihon (t = 0) to Robot (t = 1); both models at every t.
template <class T>
inline T MorphNR(const T& x, const T& y, const T& z, double t) {
  return TwoModelMorph<NihonRobot>(x, y, z, t);
}

/// Oct (t = 0) to Rob_let (t = 1); both models at every t.
template <class T>
inline T MorphCL(const T& x, const T& y, const T& z, double t) {
  return TwoModelMorph<OctRobLet>(x, y, z, t);
}

}  // namespace zembra
