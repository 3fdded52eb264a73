// The batch kernels (values, enclosures, gradients) instantiated for 2
// lanes; this file alone is compiled with the instruction-set flags of its
// kind (see CMakeLists.txt).
#include "batch/enclosure_gradient_kernel.h"
#include "batch/lanes.h"
#include "batch/span_kernel.h"

namespace zembra::batch {

void EvaluateSpanPortable(const SpanJob& job) { EvaluateSpan<Lanes<2>>(job); }
void EnclosePortable(const EnclosureJob& job) { EncloseSpan<Lanes<2>>(job); }
void GradientPortable(const GradientJob& job) { GradientSpan<Lanes<2>>(job); }

}  // namespace zembra::batch
