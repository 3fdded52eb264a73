// The batch kernel, generic over a lane type L (Lanes<N>): the export's field
// for L, evaluated N points at a time. A tail shorter than N is padded with
// zeros, evaluated whole, and only its own lanes are written, so every point
// gets the bits of the scalar export, whatever the count.
//
// Included only by the per-instruction-set translation units, each with its
// own L.
#pragma once

#include <cstddef>

#include "batch/span_job.h"
#include "morph/morph2.h"
#include "morph/morph4.h"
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

/// The job's export over L: the same fields and the same sign flip as the
/// scalar exports, parameters read once per job.
template <class L>
inline void EvaluateSpan(const SpanJob& job) {
  const double* parameters = job.parameters;
  switch (job.export_id) {
    case ZEMBRA_EXPORT_FMETA2CL: {
      const double t = parameters[0];
      return RunSpan<L>(job, [t](const L& x, const L& y, const L& z) { return -MorphCL(x, y, z, t); });
    }
    case ZEMBRA_EXPORT_FMETA2CN: {
      const double t = parameters[0];
      return RunSpan<L>(job, [t](const L& x, const L& y, const L& z) { return -MorphCN(x, y, z, t); });
    }
    case ZEMBRA_EXPORT_FMETA2CR: {
      const double t = parameters[0];
      return RunSpan<L>(job, [t](const L& x, const L& y, const L& z) { return -MorphCR(x, y, z, t); });
    }
    case ZEMBRA_EXPORT_FMETA2NL: {
      const double t = parameters[0];
      return RunSpan<L>(job, [t](const L& x, const L& y, const L& z) { return -MorphNL(x, y, z, t); });
    }
    case ZEMBRA_EXPORT_FMETA2NR: {
      const double t = parameters[0];
      return RunSpan<L>(job, [t](const L& x, const L& y, const L& z) { return -MorphNR(x, y, z, t); });
    }
    case ZEMBRA_EXPORT_FMETA2RL: {
      const double t = parameters[0];
      return RunSpan<L>(job, [t](const L& x, const L& y, const L& z) { return -MorphRL(x, y, z, t); });
    }
    case ZEMBRA_EXPORT_FMETA4: {
      const double s = parameters[0];
      const double u = parameters[1];
      return RunSpan<L>(job, [s, u](const L& x, const L& y, const L& z) {
        return -Meta4Field(x, y, z, s, u);
      });
    }
    case ZEMBRA_EXPORT_FNIHON:
      return RunSpan<L>(job, [](const L& x, const L& y, const L& z) { return -NihonField(x, y, z); });
    case ZEMBRA_EXPORT_FOCT:
      return RunSpan<L>(job, [](const L& x, const L& y, const L& z) { return -OctField(x, y, z); });
    case ZEMBRA_EXPORT_FROB_LET:
      return RunSpan<L>(job, [](const L& x, const L& y, const L& z) { return -RobLetField(x, y, z); });
    case ZEMBRA_EXPORT_FROBOT:
      return RunSpan<L>(job, [](const L& x, const L& y, const L& z) { return -RobotField(x, y, z); });
    default:
      return;  // the entry points reject unknown ids before a job is made
  }
}

}  // namespace zembra::batch
