// The batch kernels (values, enclosures, gradients) instantiated for 2
// lanes; this file alone is compiled with the instruction-set flags of its
// kind (see CMakeLists.txt).
#include "batch/enclosure_gradient_kernel.h"
#include "batch/lanes.h"
#include "batch/span_kernel.h"

namespace zembra::batch {

void EvaluateSpanSse2(const SpanJob& job) { EvaluateSpan<Lanes<2>>(job); }
void EncloseSse2(const EnclosureJob& job) { EncloseSpan<Lanes<2>>(job); }
void GradientSse2(const GradientJob& job) { GradientSpan<Lanes<2>>(job); }

}  // namespace zembra::batch
