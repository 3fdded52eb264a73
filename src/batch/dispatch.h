// Choosing the kernel: which instruction sets this build and CPU run, and
// which one evaluations use now.
#pragma once

#include "batch/enclosure_gradient_job.h"
#include "batch/span_job.h"

namespace zembra::batch {

/// True when this build has a kernel for `isa` and the CPU runs it.
bool IsaSupported(int isa);

/// Makes `isa` (or the CPU's best, for ZEMBRA_ISA_AUTO) the active one;
/// false, changing nothing, when it is not supported.
bool ForceIsa(int isa);

/// The active instruction set: the forced one, else the CPU's best.
int ActiveIsa();

/// The kernel of the active instruction set.
SpanKernel ActiveKernel();

/// The enclosure and gradient kernels of the active instruction set.
EnclosureKernel ActiveEnclosureKernel();
GradientKernel ActiveGradientKernel();

/// A short lowercase name for `isa`.
const char* IsaName(int isa);

}  // namespace zembra::batch
