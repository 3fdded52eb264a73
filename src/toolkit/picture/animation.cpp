#include "toolkit/picture/animation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "toolkit/core/parallel.h"
#include "toolkit/field/solid_bounds.h"

namespace zembra::toolkit::picture {
namespace {

struct Corner {
  double s, u;
};

// Oct (0,0) → Robot (1,0) → Rob_let (1,1) → Nihon (0,1) → Oct around the
// edges, then Oct → Rob_let and Robot → Nihon across the middle, with the
// edges between them: a closed loop.
constexpr Corner kTour[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};

// The point `fraction` of the way along the polyline by length; corners
// and edges exactly, so the four-model field takes its edge shortcuts there.
std::vector<double> PointAlong(const std::vector<std::vector<double>>& polyline, double fraction) {
  const std::size_t legs = polyline.size() - 1;
  const auto length = [](const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == 1 ? std::fabs(b[0] - a[0]) : std::hypot(b[0] - a[0], b[1] - a[1]);
  };
  std::vector<double> lengths(legs);
  double total = 0;
  for (std::size_t i = 0; i < legs; ++i) {
    lengths[i] = length(polyline[i], polyline[i + 1]);
    total += lengths[i];
  }
  double along = fraction * total;
  for (std::size_t i = 0; i < legs; ++i) {
    if (along < lengths[i] || i == legs - 1) {
      const double w = std::min(1.0, along / lengths[i]);
      const auto lerp = [w](double a, double b) {
        return a == b ? a : w == 0 ? a : w == 1 ? b : a + (b - a) * w;
      };
      std::vector<double> point(polyline[i].size());
      for (std::size_t p = 0; p < point.size(); ++p)
        point[p] = lerp(polyline[i][p], polyline[i + 1][p]);
      return point;
    }
    along -= lengths[i];
  }
  return polyline.front();
}

const std::vector<std::vector<double>>& Tour() {
  static const std::vector<std::vector<double>> tour = [] {
    std::vector<std::vector<double>> points;
    for (const Corner& corner : kTour) points.push_back({corner.s, corner.u});
    return points;
  }();
  return tour;
}

// The union of the framing boxes of every frame's solid.
Box3 FramingBoxOfAll(const FieldMaker& make_field, const Box3& box,
                     const std::vector<std::vector<double>>& parameters, int threads,
                     const WorkControl& work) {
  std::vector<Box3> boxes(parameters.size());
  ParallelFor(std::int64_t(parameters.size()), threads, [&](std::int64_t k, int) {
    boxes[std::size_t(k)] = FramingBox(*make_field(parameters[std::size_t(k)]), box, work);
  });
  Box3 all = boxes.empty() ? box : boxes.front();
  for (const Box3& frame : boxes) all = Union(all, frame);
  return all;
}

}  // namespace

std::vector<std::vector<double>> MorphTour(int parameter_count, int frames) {
  if (frames < 1) throw std::invalid_argument("an animation needs at least one frame");
  std::vector<std::vector<double>> result;
  for (int k = 0; k < frames; ++k) {
    const double fraction = double(k) / frames;
    if (parameter_count == 1) {
      // 0 → 1 → back, the last frame one step before 0 again.
      result.push_back({fraction <= 0.5 ? 2 * fraction : 2 - 2 * fraction});
    } else if (parameter_count == 2) {
      result.push_back(PointAlong(Tour(), fraction));
    } else {
      throw std::invalid_argument("only morphs animate: the shape has no parameter to move");
    }
  }
  return result;
}

std::vector<std::vector<double>> AlongPath(const std::vector<std::vector<double>>& points,
                                           int frames) {
  if (frames < 1) throw std::invalid_argument("an animation needs at least one frame");
  if (points.empty()) throw std::invalid_argument("a path needs at least one point");
  for (const std::vector<double>& point : points) {
    if (point.size() != points.front().size() || point.empty() || point.size() > 2) {
      throw std::invalid_argument("every point of a path has the morph's one or two parameters");
    }
  }
  std::vector<std::vector<double>> result;
  if (points.size() == 1) return std::vector<std::vector<double>>(std::size_t(frames), points[0]);
  for (int k = 0; k < frames; ++k) {
    result.push_back(k == frames - 1 && frames > 1
                         ? points.back()
                         : PointAlong(points, frames > 1 ? double(k) / (frames - 1) : 0));
  }
  return result;
}

std::vector<RgbaImage> RenderFrames(const FieldMaker& make_field, const Box3& box,
                                    const std::vector<std::vector<double>>& parameters,
                                    const RenderOptions& options, EvaluationCounts* counts,
                                    const WorkControl& work, Box3* frame) {
  const std::int64_t count = std::int64_t(parameters.size());
  const int threads = ResolveThreads(options.threads);
  // One camera for every frame: the frame given, or one that frames the
  // union of the frames' solids, the box the rays cross too.
  RenderOptions frame_options = options;
  const WorkControl frame_work = CancelOnly(work);
  // A frame given: each frame bounds its own solid, as a single render does.
  Box3 frame_box = box;
  if (!options.frame && options.frame_solid) {
    frame_box = FramingBoxOfAll(make_field, box, parameters, threads, frame_work);
    frame_options.frame_solid = false;
  }
  if (frame) *frame = options.frame ? *options.frame : frame_box;
  // Whole frames per thread; spare threads help inside frames when frames are few.
  frame_options.threads = std::max<int>(1, threads / std::max<std::int64_t>(1, count));
  WorkTracker tracker(work, std::uint64_t(count));
  std::vector<RgbaImage> frames(static_cast<std::size_t>(count));
  std::vector<EvaluationCounts> frame_counts(static_cast<std::size_t>(count));
  ParallelFor(count, threads, [&](std::int64_t k, int) {
    const std::unique_ptr<FieldSource> field = make_field(parameters[std::size_t(k)]);
    RenderResult result = Render(*field, frame_box, frame_options, frame_work);
    frames[std::size_t(k)] = std::move(result.image);
    frame_counts[std::size_t(k)] = result.counts;
    tracker.Advance();
  });
  if (counts) {
    for (const EvaluationCounts& c : frame_counts) *counts += c;
  }
  return frames;
}

}  // namespace zembra::toolkit::picture
