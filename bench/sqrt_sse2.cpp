// The batch kernels' 2-lane square root over an array.
#include "batch/lanes.h"
#include "sqrt_throughput.h"

namespace zembra::bench {

void SqrtArraySse2(const double* in, double* out, std::size_t n) {
  using L = batch::Lanes<2>;
  for (std::size_t i = 0; i < n; i += L::kWidth) Sqrt(L::Load(in + i)).Store(out + i);
}

}  // namespace zembra::bench
