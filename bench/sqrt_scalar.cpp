// Compiled without the vectorisers: one sqrtsd per element.
#include <cmath>

#include "sqrt_throughput.h"

namespace zembra::bench {

void SqrtArrayScalar(const double* in, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::sqrt(in[i]);
}

}  // namespace zembra::bench
