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
//
// Beside the arithmetic, the lane-wise operations the interval and dual
// types are written in (src/numeric/lane_ops.h has them for one double):
// comparisons giving a LaneMask, Select, Min, Max, IsNan, Abs, and the
// outward steps Up and Down. Each gives in every lane exactly what the double
// operation gives, so IntervalOf<Lanes<N>> and DualOf<Lanes<N>> have the
// bits of Interval and Dual in each lane.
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

template <int N, class Tag>
struct LaneMask;

template <int N, class Tag = void>
struct Lanes {
  using Vector = typename VectorOf<N>::type;
  /// N 64-bit integers: what vector comparisons give (all ones where true),
  /// and each lane's bits.
  using Bits = decltype(Vector{} < Vector{});
  using Mask = LaneMask<N, Tag>;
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
  friend Lanes operator/(const Lanes& a, const Lanes& b) { return a.v / b.v; }
  friend Lanes operator-(const Lanes& a) { return -a.v; }

  friend Mask operator<(const Lanes& a, const Lanes& b) { return {a.v < b.v}; }
  friend Mask operator<=(const Lanes& a, const Lanes& b) { return {a.v <= b.v}; }
  friend Mask operator>(const Lanes& a, const Lanes& b) { return {a.v > b.v}; }
  friend Mask operator>=(const Lanes& a, const Lanes& b) { return {a.v >= b.v}; }
  friend Mask operator==(const Lanes& a, const Lanes& b) { return {a.v == b.v}; }
  friend Mask IsNan(const Lanes& a) { return {a.v != a.v}; }

  /// std::min's choice in each lane: b where b < a, else a (so a NaN in b is dropped).
  friend Lanes Min(const Lanes& a, const Lanes& b) { return Select(b < a, b, a); }
  /// std::max's choice in each lane: b where a < b, else a.
  friend Lanes Max(const Lanes& a, const Lanes& b) { return Select(a < b, b, a); }
  /// The sign bit cleared, as std::fabs does (NaN too).
  friend Lanes Abs(const Lanes& a) { return FromBits(ToBits(a) & ~ToBits(Lanes(-0.0))); }

  /// The next double above each lane, as interval_detail::Up: +∞ and NaN
  /// stay, either zero gives the smallest subnormal, and otherwise the bits
  /// step by one (up in magnitude above zero, down below it).
  friend Lanes Up(const Lanes& a) {
    // Taken from the bits: −1 (one up) above zero, 1 elsewhere; unsigned, so
    // that stepping from −0.0's bits wraps rather than overflows.
    typedef unsigned long long Unsigned __attribute__((vector_size(sizeof(Vector))));
    const Unsigned step = (Unsigned)((a.v > 0.0) | 1);
    const Lanes stepped = (Vector)((Unsigned)a.v - step);
    const Lanes next = Select(a == 0.0, Lanes(0x1p-1074), stepped);
    return Select(a < INFINITY, next, a);
  }
  /// The next double below each lane, as interval_detail::Down.
  friend Lanes Down(const Lanes& a) { return -Up(-a); }

  static Bits ToBits(const Lanes& a) { return (Bits)a.v; }
  static Lanes FromBits(const Bits& bits) { return (Vector)bits; }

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

/// A truth value per lane, as comparisons of Lanes give it. The logical
/// operators act lane-wise and always evaluate both operands (no lane can
/// short-circuit another); operands here never have side effects.
template <int N, class Tag>
struct LaneMask {
  using Values = Lanes<N, Tag>;
  typename Values::Bits bits;

  friend LaneMask operator&&(const LaneMask& a, const LaneMask& b) { return {a.bits & b.bits}; }
  friend LaneMask operator||(const LaneMask& a, const LaneMask& b) { return {a.bits | b.bits}; }
  friend LaneMask operator!(const LaneMask& a) { return {~a.bits}; }

  /// a in the lanes where `pick` holds, b in the others.
  friend Values Select(const LaneMask& pick, const Values& a, const Values& b) {
    return Values::FromBits((pick.bits & Values::ToBits(a)) | (~pick.bits & Values::ToBits(b)));
  }
};

}  // namespace zembra::batch
