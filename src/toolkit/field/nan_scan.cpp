/*
 * Samples a field one z layer at a time through its batch call and tallies the NaNs, so that
 * RequireNumbers rejects a field only when all 4096 samples are NaN.
 */
#include "toolkit/field/nan_scan.h"

#include <cmath>
#include <vector>

#include "toolkit/core/error.h"

namespace zembra::toolkit {

namespace {
constexpr int kCells = 16;
}

NanScan ScanForNan(const FieldSource& field, const Box3& box) {
  constexpr int kRow = kCells * kCells;
  std::vector<double> xs(kRow), ys(kRow), zs(kRow), values(kRow);
  // Half a cell in from the faces: a side from 0 to 8 is sampled from 0.25 to 7.75 in steps of
  // 0.5.
  const auto centre = [&box](int axis, int i) {
    return box.min[axis] + box.Side(axis) * ((i + 0.5) / kCells);
  };
  NanScan scan;
  for (int k = 0; k < kCells; ++k) {
    for (int j = 0; j < kCells; ++j) {
      for (int i = 0; i < kCells; ++i) {
        xs[j * kCells + i] = centre(0, i);
        ys[j * kCells + i] = centre(1, j);
        zs[j * kCells + i] = centre(2, k);
      }
    }
    field.Values(xs.data(), ys.data(), zs.data(), kRow, values.data());
    for (double value : values) scan.nan += std::isnan(value) ? 1 : 0;
    scan.points += kRow;
  }
  return scan;
}

NanScan RequireNumbers(const FieldSource& field, const Box3& box) {
  const NanScan scan = ScanForNan(field, box);
  // A single number among the samples is enough to pass; the caller can still read the NaN count
  // from the scan.
  if (scan.Everywhere()) throw UsageError("the field is NaN everywhere in the box");
  return scan;
}

}  // namespace zembra::toolkit
