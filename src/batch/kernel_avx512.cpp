// The batch kernels (values, enclosures, gradients) instantiated for 8
// lanes; this file alone is compiled with the instruction-set flags of its
// kind (see CMakeLists.txt).
#include "batch/enclosure_gradient_kernel.h"
#include "batch/lanes.h"
#include "batch/span_kernel.h"

namespace zembra::batch {

void EvaluateSpanAvx512(const SpanJob& job) { EvaluateSpan<Lanes<8>>(job); }
void EncloseAvx512(const EnclosureJob& job) { EncloseSpan<Lanes<8>>(job); }
void GradientAvx512(const GradientJob& job) { GradientSpan<Lanes<8>>(job); }

}  // namespace zembra::batch
