// N doubles side by side, for the generic field code: every operation acts on
// each lane on its own and rounds exactly as the double operation does, so
// each lane of a field evaluated over Lanes<N> has the double field's bits.
//
// A thin wrapper over GCC's vector extensions; only the square root needs an
// intrinsic. Each instruction set's translation unit instantiates its own
// width (2 for SSE2, 4 for AVX2, 8 for AVX-512), so no inline function is
// ever shared between code compiled for different instruction sets. Where
// two kernels share a width (WebAssembly's SIMD128 beside the portable
// kernel), the second one passes Tag, a type of its own in an unnamed
// namespace: its instantiations then have internal linkage, and the linker
// cannot merge them with the other kernel's.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(__AVX__) || defined(__AVX512F__)
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace zembra::batch {

/// GCC's vector of N doubles (the attribute needs a width known here).
template <int N>
struct VectorOf;
template <>
struct VectorOf<2> {
  typedef double type __attribute__((vector_size(16)));
};
template <>
struct VectorOf<4> {
  typedef double type __attribute__((vector_size(32)));
};
template <>
struct VectorOf<8> {
  typedef double type __attribute__((vector_size(64)));
};

template <int N, class Tag = void>
struct Lanes {
  using Vector = typename VectorOf<N>::type;
  static constexpr int kWidth = N;

  Vector v;

  Lanes() = default;
  constexpr Lanes(Vector lanes) : v(lanes) {}  // NOLINT: implicit on purpose
  /// Every lane set to `value` (sign of zero and NaN kept).
  Lanes(double value) {  // NOLINT: implicit, as constants enter the field code
    for (int i = 0; i < N; ++i) v[i] = value;
  }

  /// Lanes from N consecutive doubles, unaligned.
  static Lanes Load(const double* from) {
    Lanes lanes;
    std::memcpy(&lanes.v, from, sizeof lanes.v);
    return lanes;
  }
  /// Writes the N lanes to consecutive doubles, unaligned.
  void Store(double* to) const { std::memcpy(to, &v, sizeof v); }

  friend Lanes operator+(const Lanes& a, const Lanes& b) { return a.v + b.v; }
  friend Lanes operator-(const Lanes& a, const Lanes& b) { return a.v - b.v; }
  friend Lanes operator*(const Lanes& a, const Lanes& b) { return a.v * b.v; }
  friend Lanes operator-(const Lanes& a) { return -a.v; }

  /// The correctly rounded square root of each lane.
  friend Lanes Sqrt(const Lanes& a) {
#if defined(__AVX512F__)
    if constexpr (N == 8) return Vector(_mm512_sqrt_pd(__m512d(a.v)));
#endif
#if defined(__AVX__)
    if constexpr (N == 4) return Vector(_mm256_sqrt_pd(__m256d(a.v)));
#endif
#if defined(__SSE2__)
    if constexpr (N == 2) return Vector(_mm_sqrt_pd(__m128d(a.v)));
#endif
#if defined(__wasm_simd128__)
    if constexpr (N == 2) return Vector(wasm_f64x2_sqrt(v128_t(a.v)));
#endif
    Lanes root;
    for (int i = 0; i < N; ++i) root.v[i] = std::sqrt(a.v[i]);
    return root;
  }
};

}  // namespace zembra::batch
