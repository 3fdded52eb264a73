// The batch kernels (values, enclosures, gradients) instantiated for 4
// lanes; this file alone is compiled with the instruction-set flags of its
// kind (see CMakeLists.txt).
#include "batch/enclosure_gradient_kernel.h"
#include "batch/lanes.h"
#include "batch/span_kernel.h"

namespace zembra::batch {

void EvaluateSpanAvx2(const SpanJob& job) { EvaluateSpan<Lanes<4>>(job); }
void EncloseAvx2(const EnclosureJob& job) { EncloseSpan<Lanes<4>>(job); }
void GradientAvx2(const GradientJob& job) { GradientSpan<Lanes<4>>(job); }

}  // namespace zembra::batch
