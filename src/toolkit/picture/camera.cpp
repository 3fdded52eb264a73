/*
 * Turns a view, named or given as angles, into the rays of a picture, and cuts rays to a box. The
 * constructor does all the framing once: it builds three perpendicular axes from the two angles,
 * projects the box's eight corners onto them and keeps the centre and scale of what they cover.
 * RayThrough then only reads that state to map a picture position to a ray, while ClipToBox needs
 * no camera.
 */
#include "toolkit/picture/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "toolkit/core/error.h"
#include "toolkit/core/number_text.h"

namespace zembra::toolkit::picture {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrameMargin = 1.04;  // the box's projection fills 1/1.04 of the picture
constexpr double kPerspectiveHalfAngle = 15 * kPi / 180;

}  // namespace

View ParseView(const std::string& text) {
  struct Named {
    const char* name;
    View view;
  };
  static const Named kNamed[] = {
      {"front", {0, 0}},  {"back", {180, 0}}, {"side", {90, 0}},    {"right", {90, 0}},
      {"left", {-90, 0}}, {"top", {0, 90}},   {"bottom", {0, -90}}, {"iso", {35, 25}},
  };
  for (const Named& named : kNamed) {
    if (text == named.name) return named.view;
  }
  // The first comma splits the two numbers, so "35,25" gives azimuth 35 and elevation 25; the view
  // stays orthographic, the default.
  const std::size_t comma = text.find(',');
  double azimuth = 0, elevation = 0;
  if (comma != std::string::npos &&
      ReadReal(std::string_view(text).substr(0, comma), azimuth) == NumberText::kNumber &&
      ReadReal(std::string_view(text).substr(comma + 1), elevation) == NumberText::kNumber &&
      std::isfinite(azimuth) && std::isfinite(elevation)) {
    if (elevation < -90 || elevation > 90) {
      throw std::invalid_argument("view elevation " + text + " outside [-90, 90] degrees");
    }
    return {azimuth, elevation};
  }
  throw std::invalid_argument("unknown view " + Quoted(text) +
                              " (front, back, side, left, top, bottom, iso or AZ,EL in degrees)");
}

View DefaultView(const std::string& short_name) {
  // Chosen by looking at each shape from every named view: Nihon's
  // characters read from the front; the others show their depth from iso.
  struct Chosen {
    const char* shape;
    const char* view;
  };
  static const Chosen kChosen[] = {{"nihon", "front"}};
  for (const Chosen& chosen : kChosen) {
    if (short_name == chosen.shape) return ParseView(chosen.view);
  }
  return ParseView("iso");
}

Camera::Camera(const Box3& box, const View& view, int width, int height,
               const std::optional<Box3>& scene)
    : width_(width), height_(height) {
  centre_ = {(box.min[0] + box.max[0]) * 0.5, (box.min[1] + box.max[1]) * 0.5,
             (box.min[2] + box.max[2]) * 0.5};
  // Whole turns off first (fmod is exact, and leaves an azimuth within a
  // turn as it is): a huge azimuth in radians would give sines of NaN.
  const double az = std::fmod(view.azimuth, 360.0) * kPi / 180, el = view.elevation * kPi / 180;
  // Towards the camera: at azimuth 0 and elevation 0 that is +z.
  const Vec3 towards_camera{std::sin(az) * std::cos(el), std::sin(el), std::cos(az) * std::cos(el)};
  forward_ = -towards_camera;
  // Taken from the azimuth alone, so it stays a unit vector looking straight up or down, where a
  // cross product with the y axis would vanish.
  right_ = {std::cos(az), 0, -std::sin(az)};
  up_ = Normalized(Cross(right_, forward_));

  const Vec3 diagonal{box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
  perspective_ = view.perspective;
  // A perspective's eye sits where the box's bounding sphere fills its field of view.
  const Box3 reach = scene ? Union(box, *scene) : box;
  // The perspective eye sits about 3.86 sphere radii back (1 / sin 15°), so the corners of a box
  // with any size have positive depth in the divisions below. The orthographic start is the whole
  // diagonal of the reach plus 1, which is outside it even when the diagonal is zero.
  back_off_ = perspective_ ? 0.5 * Length(diagonal) / std::sin(kPerspectiveHalfAngle)
                           : Length(reach.High() - reach.Low()) + 1;
  const Vec3 eye = centre_ - forward_ * back_off_;

  // Frame the projected corners of the box.
  double u_lo = std::numeric_limits<double>::infinity(), u_hi = -u_lo;
  double v_lo = u_lo, v_hi = -u_lo;
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 p{corner & 1 ? box.max[0] : box.min[0], corner & 2 ? box.max[1] : box.min[1],
                 corner & 4 ? box.max[2] : box.min[2]};
    const Vec3 d = perspective_ ? p - eye : p - centre_;
    const double depth = perspective_ ? Dot(d, forward_) : 1;
    u_lo = std::min(u_lo, Dot(d, right_) / depth);
    u_hi = std::max(u_hi, Dot(d, right_) / depth);
    v_lo = std::min(v_lo, Dot(d, up_) / depth);
    v_hi = std::max(v_hi, Dot(d, up_) / depth);
  }
  u_mid_ = (u_lo + u_hi) * 0.5;
  v_mid_ = (v_lo + v_hi) * 0.5;
  // The coarser of the two scales lets both directions fit: a 2 × 1 projection in 100 × 100 pixels
  // gives 0.02 × 1.04 = 0.0208, so its width covers about 96 pixels.
  screen_step_ = std::max((u_hi - u_lo) / width, (v_hi - v_lo) / height) * kFrameMargin;
  if (!(screen_step_ > 0)) screen_step_ = 1;
  pixel_size_ = perspective_ ? screen_step_ * back_off_ : screen_step_;
}

Ray Camera::RayThrough(double px, double py) const {
  const double u = u_mid_ + (px - width_ * 0.5) * screen_step_;
  // py grows downwards but v upwards, hence the minus.
  const double v = v_mid_ - (py - height_ * 0.5) * screen_step_;
  if (perspective_) {
    return {centre_ - forward_ * back_off_, Normalized(forward_ + right_ * u + up_ * v)};
  }
  return {centre_ + right_ * u + up_ * v - forward_ * back_off_, forward_};
}

bool ClipToBox(const Ray& ray, const Box3& box, double& t_enter, double& t_exit) {
  const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
  const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
  t_enter = -std::numeric_limits<double>::infinity();
  t_exit = std::numeric_limits<double>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    // A ray parallel to this pair of faces never crosses them, and dividing by zero could give
    // NaN: it misses if it starts outside them, else they leave the interval alone.
    if (direction[axis] == 0) {
      if (origin[axis] < box.min[axis] || origin[axis] > box.max[axis]) return false;
      continue;
    }
    double t0 = (box.min[axis] - origin[axis]) / direction[axis];
    double t1 = (box.max[axis] - origin[axis]) / direction[axis];
    // From z = 5 along -z, faces at -1 and 1 give 6 and 4, swapped to enter at 4 and leave at 6.
    if (t0 > t1) std::swap(t0, t1);
    t_enter = std::max(t_enter, t0);
    t_exit = std::min(t_exit, t1);
  }
  t_enter = std::max(t_enter, 0.0);
  // Strict, so a ray that only touches an edge, or has the box wholly behind it, misses.
  return t_enter < t_exit;
}

}  // namespace zembra::toolkit::picture
