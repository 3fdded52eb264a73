// Whether a field gives numbers at all: a library's export may return NaN
// everywhere (or a built-in field overflow far out), and a mesh or picture
// of it would come out empty without a word. A lattice of values over the
// box tells.
#pragma once

#include <cstdint>

#include "toolkit/core/box.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit {

/// How many points of a lattice over a box gave NaN.
struct NanScan {
  std::uint64_t points = 0;
  std::uint64_t nan = 0;
  bool Everywhere() const { return points > 0 && nan == points; }
  bool Anywhere() const { return nan > 0; }
};

/// The field's values at the centres of 16 × 16 × 16 cells of the box.
NanScan ScanForNan(const FieldSource& field, const Box3& box);

/// Throws UsageError "the field is NaN everywhere in the box" when every
/// point of the box's scan is NaN; otherwise returns the scan.
NanScan RequireNumbers(const FieldSource& field, const Box3& box);

}  // namespace zembra::toolkit
