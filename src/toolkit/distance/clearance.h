// The bounds the distance search proves with: how near a box comes to a
// point, how far two points are apart, and the mean-value clearance, the
// radius of a ball around the point inside which a cell provably holds no
// zero of the field.
//
// Every bound is rounded the safe way. The geometry takes a handful of
// roundings, each at most 2⁻⁵³ relative; each result is moved by 2⁻⁴⁴ of
// the magnitudes involved, far more than those roundings add up to, and by
// nothing a tolerance could notice.
#pragma once

#include "numeric/interval.h"
#include "toolkit/core/box.h"
#include "toolkit/core/vec3.h"

namespace zembra::toolkit::distance {

/// The relative slack every bound gives away for its own roundings.
inline constexpr double kRoundingSlack = 0x1p-44;

/// A lower bound on the distance from `p` to the closed box.
double BoxDistanceBelow(const Vec3& p, const Box3& box);

/// An upper bound on |a − b|.
double DistanceAbove(const Vec3& a, const Vec3& b);

/// The point of the box nearest `p`.
Vec3 ClampToBox(const Vec3& p, const Box3& box);

/// Where the segment from `p` to `q` first meets the box, clamped into it;
/// false when it misses the box.
bool SegmentEntry(const Vec3& p, const Vec3& q, const Box3& box, Vec3& entry);

/// The field's gradient over a cell: an interval for each partial.
struct GradientBox {
  Interval d[3];
};

/// A radius r such that no zero of the field lies in ball(p, r) ∩ cell,
/// from the mean value theorem around a point c of the cell: `at_c` holds
/// the field's exact value at c and `gradient` every (generalised) gradient
/// over the cell. Zero when that proves nothing (c's sign unknown, the
/// gradient unbounded).
///
/// With h the field times the sign of c, h(x) ≥ h(c) − sup g·(x − c) over
/// the gradients g of −h and the points x of the ball ∩ cell. Two bounds on
/// that sup, and the larger radius either proves:
///  - over the whole ball: for one g the sup is g·(p − c) + r·|g|, which in a
///    frame along u = (c − p)/|c − p| reads −t·a + r·sqrt(a² + |w|²) (t =
///    |c − p|, a the component along u, w the rest); convex in a, so largest
///    at an end of a's interval, with |w| at its largest. Tight where c lies
///    on the line from p to its nearest zero.
///  - split at the gradients' midpoint g₀: g₀·(p − c) + r·|g₀| over the ball,
///    plus the spread's share Σ eᵢ·|xᵢ − cᵢ| over the cell alone. Tight for
///    cells off that line, where the ball's farthest point along g is not in
///    the cell (a surface curving like the ball around p, say).
/// Where the field is nearly linear over the cell either clears the ball
/// right up to the zero set, whatever the cell's size.
double ClearRadius(const Vec3& p, const Vec3& c, const Interval& at_c, const GradientBox& gradient,
                   const Box3& cell);

}  // namespace zembra::toolkit::distance
