#include "toolkit/picture/ray_caster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "toolkit/core/inside.h"

namespace zembra::toolkit::picture {
namespace {

// An interval holding a and b, padded by a few ulps so that every point the
// ray computes between them lies inside it despite rounding.
Interval Span(double a, double b) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  const double pad = (std::fabs(lo) + std::fabs(hi)) * 0x1p-50 + 0x1p-1000;
  return {lo - pad, hi + pad};
}

// Leaves of the enclosure search span this many half-resolution steps.
constexpr int kLeafSteps = 512;

bool Adjacent(double a, double b) { return std::nextafter(a, b) == b || a == b; }

bool SamePoint(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

RayCaster::RayCaster(const FieldSource& source, const Box3& box, double resolution)
    : source_(source), box_(box), resolution_(resolution) {
  const double diagonal =
      std::hypot(box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]);
  difference_step_ = diagonal * 1e-6;
}

double RayCaster::Value(const Vec3& point, EvaluationCounts& counts) const {
  ++counts.values;
  return source_.Value(point.x, point.y, point.z);
}

double RayCaster::DistanceEstimate(const Vec3& point, double fallback_gradient_length,
                                   EvaluationCounts& counts) const {
  if (!source_.HasEnclosures()) return Value(point, counts) / fallback_gradient_length;
  ++counts.gradients;
  const Dual dual = source_.ValueAndGradient(point.x, point.y, point.z);
  const double length = std::sqrt(dual.dx * dual.dx + dual.dy * dual.dy + dual.dz * dual.dz);
  return dual.value / (length > 0 && std::isfinite(length) ? length : fallback_gradient_length);
}

std::optional<RayHit> RayCaster::FirstHit(const Ray& ray, EvaluationCounts& counts,
                                          const std::vector<DepthSpan>* candidates) const {
  double t_enter = 0, t_exit = 0;
  if (!ClipToBox(ray, box_, t_enter, t_exit)) return std::nullopt;
  if (!source_.HasEnclosures()) return SearchWithValues(ray, t_enter, t_exit, counts);
  if (!candidates) return SearchWithEnclosures(ray, t_enter, t_exit, true, counts);
  for (const DepthSpan& span : *candidates) {
    const double t0 = std::max(span.t0, t_enter), t1 = std::min(span.t1, t_exit);
    if (!(t0 < t1)) continue;
    if (std::optional<RayHit> hit = SearchWithEnclosures(ray, t0, t1, t0 == t_enter, counts)) {
      return hit;
    }
  }
  return std::nullopt;
}

std::vector<DepthSpan> RayCaster::CandidateSpans(const Beam& beam, double resolution,
                                                 EvaluationCounts& counts) const {
  std::vector<DepthSpan> spans;
  std::vector<DepthSpan> stack = {{0, 0}};
  // The whole length of the beam that can reach the box.
  double t_far = 0;
  for (const Ray& ray : beam.corners) {
    for (int corner = 0; corner < 8; ++corner) {
      const Vec3 p{corner & 1 ? box_.max[0] : box_.min[0], corner & 2 ? box_.max[1] : box_.min[1],
                   corner & 4 ? box_.max[2] : box_.min[2]};
      t_far = std::max(t_far, Dot(p - ray.origin, ray.direction));
    }
  }
  stack[0].t1 = t_far;
  // Rays between diverging corner rays reach a little beyond the corners'
  // hull at the same t (a spherical cap); widen by a bound on that bulge.
  double least_cosine = 1;
  for (const Ray& a : beam.corners) {
    for (const Ray& b : beam.corners)
      least_cosine = std::min(least_cosine, Dot(a.direction, b.direction));
  }
  const double bulge = std::max(0.0, 1 - least_cosine);
  while (!stack.empty()) {
    const DepthSpan span = stack.back();
    stack.pop_back();
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Ray& ray : beam.corners) {
      for (double t : {span.t0, span.t1}) {
        const Vec3 p = PointOnRay(ray, t);
        const double c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], c[a]);
          hi[a] = std::max(hi[a], c[a]);
        }
      }
    }
    bool misses_box = false;
    for (int a = 0; a < 3; ++a) {
      lo[a] -= span.t1 * bulge;
      hi[a] += span.t1 * bulge;
      lo[a] = std::max(lo[a], box_.min[a]);
      hi[a] = std::min(hi[a], box_.max[a]);
      misses_box = misses_box || lo[a] > hi[a];
    }
    if (misses_box) continue;
    ++counts.enclosures;
    if (source_.Enclose(Span(lo[0], hi[0]), Span(lo[1], hi[1]), Span(lo[2], hi[2])).AllPositive()) {
      continue;
    }
    if (span.t1 - span.t0 > resolution) {
      const double mid = span.t0 + (span.t1 - span.t0) * 0.5;
      stack.push_back({mid, span.t1});
      stack.push_back({span.t0, mid});
      continue;
    }
    if (!spans.empty() && spans.back().t1 == span.t0) {
      spans.back().t1 = span.t1;
    } else {
      spans.push_back(span);
    }
  }
  return spans;
}

std::optional<RayHit> RayCaster::SearchWithEnclosures(const Ray& ray, double t_enter, double t_exit,
                                                      bool at_entry,
                                                      EvaluationCounts& counts) const {
  // Inside already where the search starts: at the box's face, or (rarely,
  // by rounding at a candidate span's start) just behind an unseen crossing.
  const double entry_value = Value(PointOnRay(ray, t_enter), counts);
  if (IsInside(entry_value)) return RayHit{t_enter, PointOnRay(ray, t_enter), at_entry};

  // Spans front to back; the top of the stack is always the nearest one.
  // Everything before the current span is known to be outside, and the
  // value at its start is positive.
  struct Segment {
    double t0, t1;
  };
  Segment stack[64];
  int size = 0;
  stack[size++] = {t_enter, t_exit};
  double start_value = entry_value;
  bool start_known = true;
  while (size > 0) {
    const Segment segment = stack[--size];
    const Vec3 a = PointOnRay(ray, segment.t0), b = PointOnRay(ray, segment.t1);
    ++counts.enclosures;
    const Interval range = source_.Enclose(Span(a.x, b.x), Span(a.y, b.y), Span(a.z, b.z));
    if (range.AllPositive()) {
      // The whole span is outside; its end point was in the enclosed box.
      start_known = false;
      continue;
    }
    const double length = segment.t1 - segment.t0;
    if (length > kLeafSteps * 0.5 * resolution_ && size < 62) {
      const double mid = segment.t0 + length * 0.5;
      stack[size++] = {mid, segment.t1};
      stack[size++] = {segment.t0, mid};
      continue;
    }
    // A leaf that may hold the surface: values at steps of half the
    // resolution, cheaper here than halving the enclosures further.
    if (!start_known) start_value = Value(a, counts);
    start_known = true;
    const int steps = std::max(1, int(std::ceil(length / (0.5 * resolution_))));
    if (std::optional<RayHit> hit =
            StepWithValues(ray, segment.t0, segment.t1, steps, start_value, counts)) {
      return hit;
    }
  }
  return std::nullopt;
}

std::optional<RayHit> RayCaster::StepWithValues(const Ray& ray, double t_start, double t_end,
                                                long steps, double& start_value,
                                                EvaluationCounts& counts) const {
  // Values a batch at a time (the source may evaluate several per
  // instruction); the first sign change in step order wins.
  constexpr int kBatch = 16;
  double xs[kBatch], ys[kBatch], zs[kBatch], ts[kBatch], values[kBatch];
  double previous_t = t_start, previous_value = start_value;
  for (long first = 1; first <= steps; first += kBatch) {
    const int n = int(std::min<long>(kBatch, steps - first + 1));
    for (int i = 0; i < n; ++i) {
      const long k = first + i;
      ts[i] = k == steps ? t_end : t_start + (t_end - t_start) * (double(k) / double(steps));
      const Vec3 p = PointOnRay(ray, ts[i]);
      xs[i] = p.x;
      ys[i] = p.y;
      zs[i] = p.z;
    }
    source_.Values(xs, ys, zs, std::size_t(n), values);
    counts.values += std::uint64_t(n);
    for (int i = 0; i < n; ++i) {
      if (IsInside(values[i]))
        return Refine(ray, previous_t, previous_value, ts[i], values[i], counts);
      previous_t = ts[i];
      previous_value = values[i];
    }
  }
  start_value = previous_value;
  return std::nullopt;
}

std::optional<RayHit> RayCaster::SearchWithValues(const Ray& ray, double t_enter, double t_exit,
                                                  EvaluationCounts& counts) const {
  double start_value = Value(PointOnRay(ray, t_enter), counts);
  if (IsInside(start_value)) return RayHit{t_enter, PointOnRay(ray, t_enter), true};
  const long steps = std::max(1L, long(std::ceil((t_exit - t_enter) / resolution_)));
  return StepWithValues(ray, t_enter, t_exit, steps, start_value, counts);
}

RayHit RayCaster::Refine(const Ray& ray, double outside_t, double outside_value, double inside_t,
                         double inside_value, EvaluationCounts& counts) const {
  // Regula falsi with the Illinois correction, falling back to halving when
  // the bracket stops shrinking; ends when the bracket is adjacent doubles
  // along the ray or both ends give the same point.
  int same_side = 0;
  for (int iteration = 0; iteration < 200; ++iteration) {
    if (Adjacent(outside_t, inside_t) ||
        SamePoint(PointOnRay(ray, outside_t), PointOnRay(ray, inside_t))) {
      break;
    }
    double t =
        outside_t + (inside_t - outside_t) * (outside_value / (outside_value - inside_value));
    const double width = inside_t - outside_t;
    if (!(std::fabs(t - outside_t) < std::fabs(width)) || t == outside_t || t == inside_t ||
        std::abs(same_side) > 2 || !std::isfinite(t)) {
      t = outside_t + width * 0.5;
      same_side = 0;
    }
    if (t == outside_t || t == inside_t) break;
    const double value = Value(PointOnRay(ray, t), counts);
    if (IsInside(value)) {
      inside_t = t;
      inside_value = value;
      if (same_side < 0) outside_value *= 0.5;
      same_side = std::min(same_side, 0) - 1;
    } else {
      outside_t = t;
      outside_value = value;
      if (same_side > 0) inside_value *= 0.5;
      same_side = std::max(same_side, 0) + 1;
    }
  }
  return {inside_t, PointOnRay(ray, inside_t), false};
}

Vec3 RayCaster::Normal(const Vec3& point, const Vec3& fallback, EvaluationCounts& counts,
                       double* gradient_length) const {
  Vec3 gradient;
  if (source_.HasEnclosures()) {
    ++counts.gradients;
    const Dual dual = source_.ValueAndGradient(point.x, point.y, point.z);
    gradient = {dual.dx, dual.dy, dual.dz};
  } else {
    const double h = difference_step_;
    const double xs[6] = {point.x + h, point.x - h, point.x, point.x, point.x, point.x};
    const double ys[6] = {point.y, point.y, point.y + h, point.y - h, point.y, point.y};
    const double zs[6] = {point.z, point.z, point.z, point.z, point.z + h, point.z - h};
    double values[6];
    source_.Values(xs, ys, zs, 6, values);
    counts.values += 6;
    gradient = {values[0] - values[1], values[2] - values[3], values[4] - values[5]};
  }
  if (!source_.HasEnclosures()) gradient = gradient * (0.5 / difference_step_);
  const double length = Length(gradient);
  if (gradient_length) *gradient_length = std::isfinite(length) ? length : 0;
  if (!(length > 0) || !std::isfinite(length)) return fallback;
  return gradient * (1.0 / length);
}

}  // namespace zembra::toolkit::picture
