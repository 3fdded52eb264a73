// The R-functions and the square: the operations every model joins its solids with.
//
// Each is a template over the field value type T. For double they define the
// library's bits; other numeric types (SIMD lanes, intervals, duals) reuse the
// same expressions, or overload them where a tighter form exists (an interval
// square, say), found by argument-dependent lookup.
#pragma once

#include <cmath>

namespace zembra {

/// Square root of a double, correctly rounded (IEEE); the overload every
/// generic expression reaches for T = double.
inline double Sqrt(double value) { return std::sqrt(value); }

/// The square e·e. Written as its own function so that numeric types which can
/// square more tightly than a product (intervals) may overload it.
template <class T>
inline T Sq(const T& e) {
  return e * e;
}

/// Intersection of the solids of a and b: (a + b) − sqrt(a·a + b·b).
/// Symmetric in its operands to the last bit.
template <class T>
inline T RIntersect(const T& a, const T& b) {
  return (a + b) - Sqrt(Sq(a) + Sq(b));
}

/// Union of the solids of a and b: (sqrt(a·a + b·b) + b) + a.
/// The operand order matters in the last bit; callers keep the order given.
template <class T>
inline T RUnion(const T& a, const T& b) {
  return (Sqrt(Sq(a) + Sq(b)) + b) + a;
}

}  // namespace zembra
