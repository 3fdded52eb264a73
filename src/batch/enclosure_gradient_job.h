// Boxes to enclose and points to differentiate, as the checked C entry points
// hand them to the kernel of the chosen instruction set. Plain data, no code:
// this header is shared by translation units compiled for different
// instruction sets.
#pragma once

#include <cstddef>

#include "zembra/batch.h"

namespace zembra::batch {

/// The export, its parameters (already checked) and count boxes, box i
/// being x[i] × y[i] × z[i]; writes count enclosures to out.
struct EnclosureJob {
  int export_id = 0;
  const double* parameters = nullptr;
  std::size_t count = 0;
  const ZembraInterval* x = nullptr;
  const ZembraInterval* y = nullptr;
  const ZembraInterval* z = nullptr;
  ZembraInterval* out = nullptr;
};

/// The export, its parameters (already checked) and count points
/// (x[i], y[i], z[i]); writes count values with their gradients to out.
struct GradientJob {
  int export_id = 0;
  const double* parameters = nullptr;
  std::size_t count = 0;
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
  ZembraValueGradient* out = nullptr;
};

/// Kernels: each evaluates the whole job.
using EnclosureKernel = void (*)(const EnclosureJob& job);
using GradientKernel = void (*)(const GradientJob& job);

// One of each per instruction set, in that instruction set's translation unit.
void EncloseSse2(const EnclosureJob& job);
void EncloseAvx2(const EnclosureJob& job);
void EncloseAvx512(const EnclosureJob& job);
void EnclosePortable(const EnclosureJob& job);
void EncloseWasmSimd128(const EnclosureJob& job);
void GradientSse2(const GradientJob& job);
void GradientAvx2(const GradientJob& job);
void GradientAvx512(const GradientJob& job);
void GradientPortable(const GradientJob& job);
void GradientWasmSimd128(const GradientJob& job);

}  // namespace zembra::batch
