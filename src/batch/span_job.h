// One batch of points to evaluate, as the checked C entry points hand it to
// the kernel of the chosen instruction set. Plain data, no code: this header
// is shared by translation units compiled for different instruction sets.
#pragma once

#include <cstddef>

#include "zembra.h"

namespace zembra::batch {

/// How a job's points are laid out.
enum class PointLayout {
  kSeparate,  // x[i], y[i], z[i]
  kPoints,    // points[i]
};

/// The export, its parameters (already checked) and the points; writes
/// count results to out.
struct SpanJob {
  int export_id = 0;
  const double* parameters = nullptr;
  std::size_t count = 0;
  PointLayout layout = PointLayout::kSeparate;
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
  const Point3* points = nullptr;
  double* out = nullptr;
};

/// A kernel: evaluates the whole job.
using SpanKernel = void (*)(const SpanJob& job);

// One kernel per instruction set, each in its own translation unit.
void EvaluateSpanSse2(const SpanJob& job);
void EvaluateSpanAvx2(const SpanJob& job);
void EvaluateSpanAvx512(const SpanJob& job);
void EvaluateSpanPortable(const SpanJob& job);
void EvaluateSpanWasmSimd128(const SpanJob& job);

}  // namespace zembra::batch
