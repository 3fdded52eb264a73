// Counting the square roots one evaluation computes: the generic field code
// instantiated with a value type whose Sqrt counts its calls. Shared terms
// are computed once in the models, so the count is the bound's count.
#pragma once

#include "morph/morph4.h"

namespace zembra::bench {

/// A stand-in value: carries nothing, counts square roots.
struct CountingValue {
  CountingValue() = default;
  CountingValue(double) {}  // NOLINT: implicit, as constants enter the field code
  friend CountingValue operator+(CountingValue, CountingValue) { return {}; }
  friend CountingValue operator-(CountingValue, CountingValue) { return {}; }
  friend CountingValue operator*(CountingValue, CountingValue) { return {}; }
  friend CountingValue operator-(CountingValue) { return {}; }
  friend CountingValue Sqrt(CountingValue) {
    ++square_roots;
    return {};
  }
  static inline long square_roots = 0;
};

/// The square roots `field` computes at one point.
template <class Field>
long CountSquareRoots(Field field) {
  CountingValue::square_roots = 0;
  const CountingValue x, y, z;
  field(x, y, z);
  return CountingValue::square_roots;
}

}  // namespace zembra::bench
