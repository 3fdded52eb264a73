// The batch kernel instantiated for 2 lanes; this file alone is compiled
// with the instruction-set flags of its kind (see CMakeLists.txt).
#include "batch/lanes.h"
#include "batch/span_kernel.h"

namespace zembra::batch {

void EvaluateSpanPortable(const SpanJob& job) { EvaluateSpan<Lanes<2>>(job); }

}  // namespace zembra::batch
