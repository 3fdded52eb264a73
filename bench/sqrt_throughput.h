// Square roots of an array, one instruction set per translation unit, to
// measure the cost of one square root on this machine.
#pragma once

#include <cstddef>

namespace zembra::bench {

/// out[i] = sqrt(in[i]) one scalar square root at a time (never vectorised).
void SqrtArrayScalar(const double* in, double* out, std::size_t n);
/// The same with the batch kernels' vector square roots; n a multiple of 8.
void SqrtArraySse2(const double* in, double* out, std::size_t n);
void SqrtArrayAvx2(const double* in, double* out, std::size_t n);
void SqrtArrayAvx512(const double* in, double* out, std::size_t n);

}  // namespace zembra::bench
