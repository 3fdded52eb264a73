// The one inside rule: a point is inside the solid where the field's value
// is below zero. Zero (the surface itself) and NaN (no answer) count as
// outside, so that a NaN never makes a surface. The mesher's corner signs,
// the ray caster's crossings and the slice's colours all follow it.
#pragma once

namespace zembra::toolkit::inline core {

/// True where `value` (host sign: negative inside) lies inside the solid.
constexpr bool IsInside(double value) { return value < 0; }

}  // namespace zembra::toolkit::core
