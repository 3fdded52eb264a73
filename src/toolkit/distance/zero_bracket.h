// Upper bounds on the distance: a zero of the field proven to lie on a short
// segment, whose ends have opposite signs by interval enclosures at the
// points themselves (so the exact field changes sign between them, and is
// continuous). Found from a start point by the foot-point iteration: Newton
// steps onto the zero set along the gradient, each followed by the move
// along the tangent plane to where the point's offset is normal to it, which
// settles where p's nearest zero-set point is; then a sign change on the
// line from p through it, bisected to the tolerance.
#pragma once

#include "toolkit/core/box.h"
#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/vec3.h"
#include "toolkit/field/field_source.h"

namespace zembra::toolkit::distance {

/// A segment inside the region whose ends have proven opposite signs: `a`
/// the end nearer the query point, with the enclosures at both ends.
struct ZeroBracket {
  Vec3 a, b;
  Interval at_a, at_b;
};

/// A bracket no longer than about `tolerance / 4`, near the zero-set point
/// nearest `p` that the foot-point iteration from `start` settles on; false
/// when none is found (the iteration leaves the region, the gradient
/// vanishes, or no sign change can be proven there).
bool BracketZeroNear(const FieldSource& field, const Box3& region, const Vec3& p, const Vec3& start,
                     double tolerance, EvaluationCounts& counts, ZeroBracket& bracket);

/// A bracket no longer than about `tolerance / 4` on the segment from `from`
/// to `to` (inside the region), where the double values at its ends differ
/// in sign; false when they do not, or the sign change cannot be proven.
/// `a` is the end nearer `from`.
bool BracketZeroOnSegment(const FieldSource& field, const Vec3& from, const Vec3& to,
                          double tolerance, EvaluationCounts& counts, ZeroBracket& bracket);

}  // namespace zembra::toolkit::distance
