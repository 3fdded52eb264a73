// The shaded picture of a solid, ray-cast on its field: first crossings from
// the ray caster, normals from the exact gradient, a key and a fill light,
// ambient occlusion from the field near the surface, and antialiasing where
// neighbouring pixels disagree.
#pragma once

#include <cstdint>
#include <optional>

#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/work.h"
#include "toolkit/field/field_source.h"
#include "toolkit/picture/camera.h"
#include "toolkit/picture/colour.h"
#include "toolkit/picture/image.h"

namespace zembra::toolkit::picture {

/// What to render and how.
struct RenderOptions {
  int width = 800;                       ///< pixels, at least 1
  int height = 800;                      ///< pixels, at least 1
  View view{35, 25};                     ///< the viewing direction
  Rgba8 background{242, 241, 236, 255};  ///< alpha 0 gives a transparent background
  LinearRgb albedo{0.62, 0.36, 0.20};    ///< the solid's colour, linear light
  int threads = 0;                       ///< 0: every CPU the process may use; capped at those
  /// Frame the solid's own bounds within the box (found by enclosures), so
  /// that a small solid fills the picture; false frames the box as given.
  bool frame_solid = true;
  /// The box the camera frames, whatever the solid: give one picture's
  /// RenderResult::frame to the next, and a series of pictures keeps one
  /// scale and place. The rays still cross all of the solid within the box.
  std::optional<Box3> frame;
};

/// A rendered picture and the work it took.
struct RenderResult {
  RgbaImage image;
  EvaluationCounts counts;
  std::uint64_t rays = 0;  ///< primary rays cast (centre samples and antialiasing samples)
  Box3 frame;              ///< the box the camera framed (RenderOptions::frame reuses it)
};

/// Renders `source` within `box`. The camera frames options.frame if given,
/// else the solid's bound (options.frame_solid), else the box; the rays
/// cross the union of what it frames and the solid's bound, within the box,
/// so a given frame never cuts the solid in depth. The bytes depend only on the arguments,
/// never on the thread count; throws Cancelled when work.cancel is set, and
/// UsageError when the box fails CheckBox, is too large for finite ray
/// distances, or the field is NaN everywhere in it (see RequireNumbers).
RenderResult Render(const FieldSource& source, const Box3& box, const RenderOptions& options,
                    const WorkControl& work = {});

/// Bytes of memory Render needs for a width × height picture.
std::uint64_t RenderMemoryBytes(int width, int height);

}  // namespace zembra::toolkit::picture
