// The batch kernel, generic over a lane type L (Lanes<N>): the export's field
// for L, evaluated N points at a time. A tail shorter than N is padded with
// zeros, evaluated whole, and only its own lanes are written, so every point
// gets the bits of the scalar export, whatever the count.
//
// Included only by the per-instruction-set translation units, each with its
// own L.
#pragma once

#include <algorithm>
#include <cstddef>

#include "batch/span_job.h"
#include "boundary/export_fields.h"
#include "zembra/batch.h"

namespace zembra::batch {

/// The coordinates of `n` ≤ L::kWidth points of the job from index `first`;
/// lanes past n are zero.
template <class L>
inline void LoadPoints(const SpanJob& job, std::size_t first, std::size_t n, L* x, L* y, L* z) {
  constexpr int kWidth = L::kWidth;
  if (n == kWidth && job.layout == PointLayout::kSeparate) {
    *x = L::Load(job.x + first);
    *y = L::Load(job.y + first);
    *z = L::Load(job.z + first);
    return;
  }
  double bx[kWidth] = {}, by[kWidth] = {}, bz[kWidth] = {};
  for (std::size_t i = 0; i < n; ++i) {
    if (job.layout == PointLayout::kPoints) {
      const Point3& point = job.points[first + i];
      bx[i] = point.x;
      by[i] = point.y;
      bz[i] = point.z;
    } else {
      bx[i] = job.x[first + i];
      by[i] = job.y[first + i];
      bz[i] = job.z[first + i];
    }
  }
  *x = L::Load(bx);
  *y = L::Load(by);
  *z = L::Load(bz);
}

/// Evaluates `host_field` (L, L, L) → L at every point of the job.
template <class L, class HostField>
inline void RunSpan(const SpanJob& job, HostField host_field) {
  constexpr std::size_t kWidth = L::kWidth;
  const std::size_t whole = job.count - job.count % kWidth;
  L x, y, z;
  for (std::size_t first = 0; first < whole; first += kWidth) {
    LoadPoints(job, first, kWidth, &x, &y, &z);
    host_field(x, y, z).Store(job.out + first);
  }
  const std::size_t rest = job.count - whole;
  if (rest == 0) return;
  LoadPoints(job, whole, rest, &x, &y, &z);
  double values[kWidth];
  host_field(x, y, z).Store(values);
  for (std::size_t i = 0; i < rest; ++i) job.out[whole + i] = values[i];
}

/// Vectors per pass of a two-model morph: both models' values for them
/// (2 · 256 doubles) stay in L1.
constexpr std::size_t kBlendPassVectors = 32;

/// A two-model morph evaluated in passes: over up to kBlendPassVectors
/// vectors the first model, then the second, then their blend. Each model's
/// loop then runs as it does alone, its chains of R-functions overlapping
/// from one vector to the next, where one pass of both per vector left the
/// square-root unit idle. Every lane computes the same operations as
/// field(x, y, z), so the bits are the same.
template <class L, class Models>
inline void RunSpan(const SpanJob& job, const TwoModelExport<Models>& field) {
  if (!field.BothModels()) {
    RunSpan<L>(job, [&field](const L& x, const L& y, const L& z) { return field(x, y, z); });
    return;
  }
  constexpr std::size_t kWidth = L::kWidth;
  const std::size_t vectors = (job.count + kWidth - 1) / kWidth;
  L x, y, z;
  L first[kBlendPassVectors], second[kBlendPassVectors];
  for (std::size_t start = 0; start < vectors; start += kBlendPassVectors) {
    const std::size_t pass = std::min(kBlendPassVectors, vectors - start);
    for (std::size_t v = 0; v < pass; ++v) {
      const std::size_t at = (start + v) * kWidth;
      LoadPoints(job, at, std::min(kWidth, job.count - at), &x, &y, &z);
      first[v] = Models::First(x, y, z);
    }
    for (std::size_t v = 0; v < pass; ++v) {
      const std::size_t at = (start + v) * kWidth;
      LoadPoints(job, at, std::min(kWidth, job.count - at), &x, &y, &z);
      second[v] = Models::Second(x, y, z);
    }
    for (std::size_t v = 0; v < pass; ++v) {
      const std::size_t at = (start + v) * kWidth;
      const L value = field.Combine(first[v], second[v]);
      if (job.count - at >= kWidth) {
        value.Store(job.out + at);
        continue;
      }
      double values[kWidth];
      value.Store(values);
      for (std::size_t i = 0; at + i < job.count; ++i) job.out[at + i] = values[i];
    }
  }
}

// The C ids of the batch header are the exports' ordinals, as ExportId numbers them.
static_assert(ZEMBRA_EXPORT_FMETA2CL == static_cast<int>(ExportId::kMeta2CL));
static_assert(ZEMBRA_EXPORT_FMETA2CN == static_cast<int>(ExportId::kMeta2CN));
static_assert(ZEMBRA_EXPORT_FMETA2CR == static_cast<int>(ExportId::kMeta2CR));
static_assert(ZEMBRA_EXPORT_FMETA2NL == static_cast<int>(ExportId::kMeta2NL));
static_assert(ZEMBRA_EXPORT_FMETA2NR == static_cast<int>(ExportId::kMeta2NR));
static_assert(ZEMBRA_EXPORT_FMETA2RL == static_cast<int>(ExportId::kMeta2RL));
static_assert(ZEMBRA_EXPORT_FMETA4 == static_cast<int>(ExportId::kMeta4));
static_assert(ZEMBRA_EXPORT_FNIHON == static_cast<int>(ExportId::kNihon));
static_assert(ZEMBRA_EXPORT_FOCT == static_cast<int>(ExportId::kOct));
static_assert(ZEMBRA_EXPORT_FROB_LET == static_cast<int>(ExportId::kRobLet));
static_assert(ZEMBRA_EXPORT_FROBOT == static_cast<int>(ExportId::kRobot));

/// The job's export over L: the same fields and the same sign flip as the
/// scalar exports (one table for both), parameters read once per job.
template <class L>
inline void EvaluateSpan(const SpanJob& job) {
  // The entry points reject unknown ids before a job is made.
  WithExportField(static_cast<ExportId>(job.export_id), job.parameters,
                  [&job](const auto& host_field) { RunSpan<L>(job, host_field); });
}

}  // namespace zembra::batch
