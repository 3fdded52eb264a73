// Views and the orthographic camera that frames a box: which way the picture
// looks at the shape and which ray each point of the picture stands for.
#pragma once

#include <optional>
#include <string>

#include "toolkit/core/box.h"
#include "toolkit/core/vec3.h"

namespace zembra::toolkit::picture {

/// A viewing direction: the camera sits at azimuth degrees around +y from
/// +z towards +x, and elevation degrees above the x-z plane, looking at the
/// box's centre. y is up on screen (for straight down, -z is up). Any finite
/// azimuth will do: whole turns are taken off exactly.
struct View {
  double azimuth = 0;
  double elevation = 0;
  bool perspective = false;  ///< a 30° perspective instead of the orthographic default
};

/// The view named by `text`: front, back, side (from +x), left (from -x),
/// top, bottom, iso, or "AZ,EL" in degrees (each a number by ReadReal,
/// finite) with EL in [-90, 90]; throws std::invalid_argument naming the
/// problem otherwise.
View ParseView(const std::string& text);

/// The view that shows the shape named `short_name` best (the registry's
/// short name); iso for any shape the table does not name.
View DefaultView(const std::string& short_name);

/// A ray: origin and unit direction; points are origin + direction·t.
struct Ray {
  Vec3 origin;
  Vec3 direction;
};

/// An orthographic or perspective camera whose picture holds the whole box
/// with a small margin, the box's projection centred.
class Camera {
 public:
  /// The camera for a width × height picture (pixels) of `box` seen from
  /// `view`; orthographic rays start outside `scene` too (none: the box),
  /// so that a solid reaching beyond the framed box is not cut in depth.
  Camera(const Box3& box, const View& view, int width, int height,
         const std::optional<Box3>& scene = std::nullopt);

  /// The ray through picture position (px, py), in pixels from the top-left
  /// corner (pixel centres at +0.5), starting on the near side of the box.
  Ray RayThrough(double px, double py) const;

  /// The length in model units that one pixel spans (at the box's centre
  /// for a perspective).
  double PixelSize() const { return pixel_size_; }
  /// The viewing direction (unit), from the camera into the scene; each
  /// ray's own direction differs from it in a perspective.
  Vec3 Forward() const { return forward_; }
  /// Unit vector pointing right on screen.
  Vec3 Right() const { return right_; }
  /// Unit vector pointing up on screen.
  Vec3 Up() const { return up_; }

 private:
  Vec3 centre_, forward_, right_, up_;
  double pixel_size_ = 1;
  double u_mid_ = 0, v_mid_ = 0;  // screen coordinates of the projection's centre
  double back_off_ = 1;  // how far behind the centre rays start (the eye, in a perspective)
  double screen_step_ =
      1;  // one pixel on the screen: model units, or tangent units in a perspective
  bool perspective_ = false;
  int width_ = 1, height_ = 1;
};

/// Where the ray meets the box: [t_enter, t_exit], or false if it misses.
bool ClipToBox(const Ray& ray, const Box3& box, double& t_enter, double& t_exit);

}  // namespace zembra::toolkit::picture
