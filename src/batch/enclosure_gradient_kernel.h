// The enclosure and gradient kernels, generic over a lane type L (Lanes<N>):
// the export's field over IntervalOf<L> and DualOf<L>, N boxes or points at a
// time, each lane with the bits of the scalar Interval or Dual. A tail
// shorter than N is padded (the box [0, 0]³, the point at the origin),
// evaluated whole, and only its own lanes are written.
//
// Included only by the per-instruction-set translation units, each with its
// own L. Plain loops rather than library templates, whose instantiations for
// plain types the linker could share with code built for another instruction
// set.
#pragma once

#include <cstddef>

#include "batch/enclosure_gradient_job.h"
#include "boundary/export_fields.h"
#include "numeric/dual.h"
#include "numeric/interval.h"

namespace zembra::batch {

/// The `n` ≤ L::kWidth intervals from[0..n) as lanes; lanes past n are [0, 0].
template <class L>
inline IntervalOf<L> LoadIntervals(const ZembraInterval* from, std::size_t n) {
  double lo[L::kWidth] = {}, hi[L::kWidth] = {};
  for (std::size_t i = 0; i < n; ++i) {
    lo[i] = from[i].lo;
    hi[i] = from[i].hi;
  }
  return {L::Load(lo), L::Load(hi)};
}

/// The `n` ≤ L::kWidth doubles from[0..n) as lanes; lanes past n are zero.
template <class L>
inline L LoadCoordinates(const double* from, std::size_t n) {
  if (n == L::kWidth) return L::Load(from);
  double lanes[L::kWidth] = {};
  for (std::size_t i = 0; i < n; ++i) lanes[i] = from[i];
  return L::Load(lanes);
}

/// How many of the job's items from `first` on fill the next vector.
template <class L>
inline std::size_t VectorItems(std::size_t count, std::size_t first) {
  return count - first < L::kWidth ? count - first : L::kWidth;
}

/// Encloses `host_field` (IntervalOf<L> ×3 → IntervalOf<L>) over every box of the job.
template <class L, class HostField>
inline void RunEnclosures(const EnclosureJob& job, HostField host_field) {
  for (std::size_t first = 0; first < job.count; first += L::kWidth) {
    const std::size_t n = VectorItems<L>(job.count, first);
    const IntervalOf<L> range =
        host_field(LoadIntervals<L>(job.x + first, n), LoadIntervals<L>(job.y + first, n),
                   LoadIntervals<L>(job.z + first, n));
    double lo[L::kWidth], hi[L::kWidth];
    range.lo.Store(lo);
    range.hi.Store(hi);
    for (std::size_t i = 0; i < n; ++i) job.out[first + i] = {lo[i], hi[i]};
  }
}

/// Evaluates `host_field` (DualOf<L> ×3 → DualOf<L>) at every point of the job.
template <class L, class HostField>
inline void RunGradients(const GradientJob& job, HostField host_field) {
  using D = DualOf<L>;
  for (std::size_t first = 0; first < job.count; first += L::kWidth) {
    const std::size_t n = VectorItems<L>(job.count, first);
    const D result = host_field(D::X(LoadCoordinates<L>(job.x + first, n)),
                                D::Y(LoadCoordinates<L>(job.y + first, n)),
                                D::Z(LoadCoordinates<L>(job.z + first, n)));
    double value[L::kWidth], dx[L::kWidth], dy[L::kWidth], dz[L::kWidth];
    result.value.Store(value);
    result.dx.Store(dx);
    result.dy.Store(dy);
    result.dz.Store(dz);
    for (std::size_t i = 0; i < n; ++i) job.out[first + i] = {value[i], dx[i], dy[i], dz[i]};
  }
}

/// The job's export over intervals of L: the same table as the scalar exports
/// (sign flip included), parameters read once per job.
template <class L>
inline void EncloseSpan(const EnclosureJob& job) {
  WithExportField(static_cast<ExportId>(job.export_id), job.parameters,
                  [&job](const auto& host_field) { RunEnclosures<L>(job, host_field); });
}

/// The job's export over dual numbers of L.
template <class L>
inline void GradientSpan(const GradientJob& job) {
  WithExportField(static_cast<ExportId>(job.export_id), job.parameters,
                  [&job](const auto& host_field) { RunGradients<L>(job, host_field); });
}

}  // namespace zembra::batch
