// Finding where a ray first meets the solid, straight from the field: with
// interval enclosures where the source has them (spans that cannot hold the
// surface are skipped whole), with fixed steps of values otherwise; then the
// crossing is refined to adjacent doubles along the ray.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/core/evaluation_counts.h"
#include "toolkit/core/vec3.h"
#include "toolkit/field/field_source.h"
#include "toolkit/picture/camera.h"

namespace zembra::toolkit::picture {

/// The first point of a ray inside the solid (value ≤ 0).
struct RayHit {
  double t = 0;      ///< ray parameter of the point
  Vec3 point;        ///< the point itself, as the field saw it
  bool on_box_face;  ///< true when the ray is already inside where it enters the box
};

/// A span [t0, t1] of the ray parameter.
struct DepthSpan {
  double t0, t1;
};

/// The rays of a tile of the picture, given by its four corner rays: either
/// parallel with origins in the parallelogram of the corners' origins
/// (orthographic), or from one origin with directions between the corners'
/// (perspective).
struct Beam {
  Ray corners[4];
};

/// Casts rays at one field source within one box.
class RayCaster {
 public:
  /// A caster whose finest search step is `resolution` model units (about a
  /// pixel's width): features thinner than that along a ray may be missed.
  RayCaster(const FieldSource& source, const Box3& box, double resolution);

  /// The first crossing of `ray` into the solid within the box, if any.
  /// With `candidates` (from CandidateSpans of a beam holding the ray), only
  /// those spans are searched: the rest of the ray is known to be outside.
  std::optional<RayHit> FirstHit(const Ray& ray, EvaluationCounts& counts,
                                 const std::vector<DepthSpan>* candidates = nullptr) const;

  /// The spans, front to back, where a ray of the beam may meet the
  /// surface: everywhere else the enclosure over the beam is all outside.
  /// Needs enclosures; `resolution` is the depth step of the spans.
  std::vector<DepthSpan> CandidateSpans(const Beam& beam, double resolution,
                                        EvaluationCounts& counts) const;

  /// The outward unit normal at `point`: the exact gradient's direction for
  /// sources with enclosures, central differences otherwise; `fallback`
  /// where the gradient vanishes or is not finite. Stores the gradient's
  /// length (0 if unusable) in *gradient_length when that is given.
  Vec3 Normal(const Vec3& point, const Vec3& fallback, EvaluationCounts& counts,
              double* gradient_length = nullptr) const;

  /// About how far `point` lies from the surface: value over gradient
  /// length, the gradient taken at the point where the source has exact
  /// gradients, `fallback_gradient_length` otherwise.
  double DistanceEstimate(const Vec3& point, double fallback_gradient_length,
                          EvaluationCounts& counts) const;

  /// The field's value at `point`, counted.
  double Value(const Vec3& point, EvaluationCounts& counts) const;

 private:
  std::optional<RayHit> SearchWithEnclosures(const Ray& ray, double t_start, double t_end,
                                             bool at_entry, EvaluationCounts& counts) const;
  std::optional<RayHit> SearchWithValues(const Ray& ray, double t_enter, double t_exit,
                                         EvaluationCounts& counts) const;
  // Steps from t_start (value start_value > 0) to t_end in `steps` equal
  // steps; on a miss start_value becomes the value at t_end.
  std::optional<RayHit> StepWithValues(const Ray& ray, double t_start, double t_end, long steps,
                                       double& start_value, EvaluationCounts& counts) const;
  RayHit Refine(const Ray& ray, double outside_t, double outside_value, double inside_t,
                double inside_value, EvaluationCounts& counts) const;

  const FieldSource& source_;
  Box3 box_;
  double resolution_;
  double difference_step_;
};

/// The point origin + direction·t, computed the same way everywhere.
inline Vec3 PointOnRay(const Ray& ray, double t) { return ray.origin + ray.direction * t; }

}  // namespace zembra::toolkit::picture
