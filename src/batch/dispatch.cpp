// The one place that knows which instruction sets this build holds, which of
// them the CPU runs, and which kernel the evaluations use.
#include "batch/dispatch.h"

#include <atomic>

#include "zembra/batch.h"

namespace zembra::batch {

namespace {

struct KernelEntry {
  int isa;
  SpanKernel kernel;
  EnclosureKernel enclose;
  GradientKernel gradient;
};

// This build's kernels, narrowest first.
#if defined(ZEMBRA_BATCH_X86_KERNELS)
constexpr KernelEntry kKernels[] = {
    {ZEMBRA_ISA_SSE2, EvaluateSpanSse2, EncloseSse2, GradientSse2},
    {ZEMBRA_ISA_AVX2, EvaluateSpanAvx2, EncloseAvx2, GradientAvx2},
    {ZEMBRA_ISA_AVX512, EvaluateSpanAvx512, EncloseAvx512, GradientAvx512},
};
#elif defined(ZEMBRA_BATCH_WASM_KERNELS)
constexpr KernelEntry kKernels[] = {
    {ZEMBRA_ISA_PORTABLE, EvaluateSpanPortable, EnclosePortable, GradientPortable},
    {ZEMBRA_ISA_WASM_SIMD128, EvaluateSpanWasmSimd128, EncloseWasmSimd128, GradientWasmSimd128},
};
#else
constexpr KernelEntry kKernels[] = {
    {ZEMBRA_ISA_PORTABLE, EvaluateSpanPortable, EnclosePortable, GradientPortable},
};
#endif

bool CpuRuns(int isa) {
#if defined(ZEMBRA_BATCH_X86_KERNELS)
  // The compiler's CPU model also checks that the OS saves the wider registers.
  __builtin_cpu_init();
  switch (isa) {
    case ZEMBRA_ISA_SSE2:
      return true;  // every x86-64 CPU
    case ZEMBRA_ISA_AVX2:
      return __builtin_cpu_supports("avx2");
    case ZEMBRA_ISA_AVX512:
      return __builtin_cpu_supports("avx512f");
    default:
      return false;
  }
#elif defined(ZEMBRA_BATCH_WASM_KERNELS)
  // Nothing to ask at run time: an engine without SIMD128 refuses the whole
  // module when it compiles it, so a module that runs runs both kernels.
  return isa == ZEMBRA_ISA_PORTABLE || isa == ZEMBRA_ISA_WASM_SIMD128;
#else
  return isa == ZEMBRA_ISA_PORTABLE;
#endif
}

const KernelEntry* Find(int isa) {
  for (const KernelEntry& entry : kKernels) {
    if (entry.isa == isa) return &entry;
  }
  return nullptr;
}

int BestIsa() {
  int best = kKernels[0].isa;
  for (const KernelEntry& entry : kKernels) {
    if (CpuRuns(entry.isa)) best = entry.isa;
  }
  return best;
}

// The forced instruction set, or ZEMBRA_ISA_AUTO.
std::atomic<int> forced_isa{ZEMBRA_ISA_AUTO};
// The CPU's best, once known (ZEMBRA_ISA_AUTO until then); threads that race
// to find it find the same value.
std::atomic<int> best_isa{ZEMBRA_ISA_AUTO};

}  // namespace

bool IsaSupported(int isa) { return Find(isa) != nullptr && CpuRuns(isa); }

bool ForceIsa(int isa) {
  if (isa != ZEMBRA_ISA_AUTO && !IsaSupported(isa)) return false;
  forced_isa.store(isa, std::memory_order_relaxed);
  return true;
}

int ActiveIsa() {
  const int forced = forced_isa.load(std::memory_order_relaxed);
  if (forced != ZEMBRA_ISA_AUTO) return forced;
  int best = best_isa.load(std::memory_order_relaxed);
  if (best == ZEMBRA_ISA_AUTO) {
    best = BestIsa();
    best_isa.store(best, std::memory_order_relaxed);
  }
  return best;
}

SpanKernel ActiveKernel() { return Find(ActiveIsa())->kernel; }

EnclosureKernel ActiveEnclosureKernel() { return Find(ActiveIsa())->enclose; }

GradientKernel ActiveGradientKernel() { return Find(ActiveIsa())->gradient; }

const char* IsaName(int isa) {
  switch (isa) {
    case ZEMBRA_ISA_AUTO:
      return "auto";
    case ZEMBRA_ISA_PORTABLE:
      return "portable";
    case ZEMBRA_ISA_SSE2:
      return "sse2";
    case ZEMBRA_ISA_AVX2:
      return "avx2";
    case ZEMBRA_ISA_AVX512:
      return "avx512";
    case ZEMBRA_ISA_WASM_SIMD128:
      return "simd128";
    default:
      return "unknown";
  }
}

}  // namespace zembra::batch
