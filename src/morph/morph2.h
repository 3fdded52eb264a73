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

/// A blend that evaluates only one model at the exact ends of its range
/// (either zero counts as 0). First and Second are the weighted fields.
template <class T, T (*First)(const T&, const T&, const T&),
          T (*Second)(const T&, const T&, const T&)>
inline T BlendWithShortcuts(const T& x, const T& y, const T& z, double t) {
  if (t == 0.0) return First(x, y, z);
  if (t == 1.0) return Second(x, y, z);
  const T a = First(x, y, z);
  const T b = Second(x, y, z);
  return Blend(a, b, t);
}

/// A blend that evaluates both models for every t.
template <class T, T (*First)(const T&, const T&, const T&),
          T (*Second)(const T&, const T&, const T&)>
inline T BlendAlways(const T& x, const T& y, const T& z, double t) {
  const T a = First(x, y, z);
  const T b = Second(x, y, z);
  return Blend(a, b, t);
}

/// Oct (t = 0) to Robot (t = 1).
template <class T>
inline T MorphCR(const T& x, const T& y, const T& z, double t) {
  return BlendWithShortcuts<T, WeightedOct<T>, WeightedRobot<T>>(x, y, z, t);
}

/// Robot (t = 0) to Rob_let (t = 1).
template <class T>
inline T MorphRL(const T& x, const T& y, const T& z, double t) {
  return BlendWithShortcuts<T, WeightedRobot<T>, WeightedRobLet<T>>(x, y, z, t);
}

/// Nihon (t = 0) to Rob_let (t = 1).
template <class T>
inline T MorphNL(const T& x, const T& y, const T& z, double t) {
  return BlendWithShortcuts<T, WeightedNihon<T>, WeightedRobLet<T>>(x, y, z, t);
}

/// Oct (t = 0) to Nihon (t = 1).
template <class T>
inline T MorphCN(const T& x, const T& y, const T& z, double t) {
  return BlendWithShortcuts<T, WeightedOct<T>, WeightedNihon<T>>(x, y, z, t);
}

/// Nihon (t = 0) to Robot (t = 1); both models at every t.
template <class T>
inline T MorphNR(const T& x, const T& y, const T& z, double t) {
  return BlendAlways<T, WeightedNihon<T>, WeightedRobot<T>>(x, y, z, t);
}

/// Oct (t = 0) to Rob_let (t = 1); both models at every t.
template <class T>
inline T MorphCL(const T& x, const T& y, const T& z, double t) {
  return BlendAlways<T, WeightedOct<T>, WeightedRobLet<T>>(x, y, z, t);
}

}  // namespace zembra
