// Turning fuzz input into the values the harnesses pass. Raw bit patterns
// alone almost never land near a model or on IEEE's corners, so a double is
// one of: raw bits, a corner (zeros, infinities, NaN, the extremes, the
// R-functions' safe bound), a point of the models' region, or a number of any
// scale. Every harness decodes with these, so that one seed corpus format
// serves them all.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace zembra::fuzz {

inline constexpr double kCorners[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.5,
    0x1.fffffffffffffp-1,  // just below 1: no morph shortcut
    0x1p-1074,             // the least subnormal
    -0x1p-1074,
    0x1p-1022,  // the least normal
    0x1p-511,   // squares underflow below this
    0x1p500,    // the interval R-functions' safe bound, and beyond it
    0x1.0000000000001p500,
    0x1p511,
    1e300,
    -1e300,
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    INFINITY,
    -INFINITY,
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
};

/// A double from the input, in one of the four kinds above.
inline double ConsumeDouble(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      return std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
    case 1:
      return input.PickValueInArray(kCorners);
    case 2:  // the models' region and a little beyond, in steps of 2⁻¹⁰
      return input.ConsumeIntegral<std::int16_t>() / 1024.0;
    default: {
      const double mantissa = input.ConsumeIntegral<std::int16_t>() / 32768.0;
      return std::ldexp(mantissa, input.ConsumeIntegralInRange<int>(-1074, 1024));
    }
  }
}

/// A double as text that gives back its bits ("%a"), for a fault's report.
inline void PrintDouble(const char* name, double value) {
  std::fprintf(stderr, "  %s = %a (%.17g)\n", name, value, value);
}

}  // namespace zembra::fuzz
