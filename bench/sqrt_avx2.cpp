// The batch kernels' 4-lane square root over an array.
#include "batch/lanes.h"
#include "sqrt_throughput.h"

namespace zembra::bench {

void SqrtArrayAvx2(const double* in, double* out, std::size_t n) {
  using L = batch::Lanes<4>;
  for (std::size_t i = 0; i < n; i += L::kWidth) Sqrt(L::Load(in + i)).Store(out + i);
}

}  // namespace zembra::bench
