// The batch kernels (values, enclosures, gradients) instantiated for 2 lanes
// of WebAssembly's SIMD128; this file alone is compiled with -msimd128 (see
// CMakeLists.txt). The portable kernel has the same width, compiled without
// it: the tag keeps this file's instantiations its own (see lanes.h).
#include "batch/enclosure_gradient_kernel.h"
#include "batch/lanes.h"
#include "batch/span_kernel.h"

namespace zembra::batch {

namespace {
struct Simd128 {};
}  // namespace

void EvaluateSpanWasmSimd128(const SpanJob& job) { EvaluateSpan<Lanes<2, Simd128>>(job); }
void EncloseWasmSimd128(const EnclosureJob& job) { EncloseSpan<Lanes<2, Simd128>>(job); }
void GradientWasmSimd128(const GradientJob& job) { GradientSpan<Lanes<2, Simd128>>(job); }

}  // namespace zembra::batch
