// The field on a plane through the box, as a picture: inside and outside in
// two hues (warm inside, cool outside), lighter near the surface and deeper
// with the value's magnitude on a log scale, thin lines at every tenth of
// that scale, the zero contour in black, and an optional colour bar.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "toolkit/core/vec3.h"
#include "toolkit/core/work.h"
#include "toolkit/field/field_source.h"
#include "toolkit/picture/image.h"

namespace zembra::toolkit::picture {

/// What to slice and how.
struct SliceOptions {
  int axis = 2;             ///< the plane's normal: 0 x, 1 y, 2 z
  double at = 0;            ///< the plane's coordinate along that axis
  int width = 800;          ///< pixels of the field view, at least 1
  int height = 800;         ///< pixels of the field view, at least 1
  bool colour_bar = false;  ///< add a bar titled "value" with its numbers to the right
  /// Add margins left of and below the field view with the two axes' names
  /// and coordinates (SliceLayout gives the sizes).
  bool axes = false;
  int threads = 0;  ///< 0: every CPU the process may use
};

/// The plane's picture coordinates: seen like the render views (z from the
/// front: x right, y up; x from the side: -z right, y up; y from the top:
/// x right, -z up), the box's extent on the plane centred and fitted.
class SlicePlane {
 public:
  /// The plane for `options` within `box`; throws UsageError when its
  /// pixels fail CheckCellSize.
  SlicePlane(const Box3& box, const SliceOptions& options);
  /// The model-space point at picture position (px, py), pixels from the top-left.
  Vec3 PointAt(double px, double py) const;
  /// The coordinate along the picture's horizontal (0) or vertical (1)
  /// axis at pixel edge `position` (from the field view's left or top).
  double Coordinate(int direction, double position) const;
  /// The pixel edge where that coordinate is `value`.
  double Position(int direction, double value) const;
  /// The model axis (0 x, 1 y, 2 z) along the picture's horizontal (0) or vertical (1) axis.
  int ModelAxis(int direction) const { return model_axis_[direction]; }

 private:
  int model_axis_[2] = {0, 1};
  Vec3 origin_, right_, down_;
};

/// Where a slice's parts lie in its picture: the field view at (left, 0),
/// width × height, the colour bar to its right, the axes' margin below.
struct SliceLayout {
  int left = 0;    ///< the axes' margin left of the field view (0 without axes)
  int bar = 0;     ///< the colour bar's width (0 without one)
  int bottom = 0;  ///< the axes' margin below the field view (0 without axes)
  int width = 0;   ///< the whole picture: left + the view's width + bar
  int height = 0;  ///< the view's height + bottom
};

/// The layout for `options`.
SliceLayout LayoutOf(const SliceOptions& options);

/// The names of the picture's horizontal and vertical axes for a plane
/// normal to `axis`: "x", "y" for z; "z", "y" for x; "x", "z" for y.
std::array<char, 2> SliceAxisNames(int axis);

/// A slice picture and the numbers behind its colours.
struct SliceResult {
  RgbaImage image;  ///< LayoutOf's picture: the field view, margins and bar
  /// The whole picture's (left, right, bottom, top) edges in model units
  /// along its two axes, at the field view's pixel size (matplotlib's extent).
  std::array<double, 4> extent{};
  double magnitude = 0;          ///< the largest |value| in the view: the scale's end
  std::uint64_t values = 0;      ///< field evaluations
  std::uint64_t nan_values = 0;  ///< how many of them were NaN
};

/// The slice of `source` through `box`; bytes independent of the thread
/// count. Throws UsageError when the box fails CheckBox, its pixels
/// CheckCellSize, the plane's coordinate is not finite, or the field is NaN
/// everywhere on the plane.
SliceResult Slice(const FieldSource& source, const Box3& box, const SliceOptions& options,
                  const WorkControl& work = {});

/// The width in pixels the colour bar adds for a field view of this height.
int ColourBarWidth(int height);

/// Bytes of memory Slice needs for a width × height view.
std::uint64_t SliceMemoryBytes(int width, int height);

/// The axis named x, y or z as 0, 1 or 2; throws std::invalid_argument otherwise.
int ParseAxis(const std::string& text);

}  // namespace zembra::toolkit::picture
