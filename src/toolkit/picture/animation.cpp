#include "toolkit/picture/animation.h"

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

std::vector<double> OnTour(double fraction) {
  constexpr int legs = int(sizeof kTour / sizeof kTour[0]) - 1;
  double lengths[legs], total = 0;
  for (int i = 0; i < legs; ++i) {
    lengths[i] = std::hypot(kTour[i + 1].s - kTour[i].s, kTour[i + 1].u - kTour[i].u);
    total += lengths[i];
  }
  double along = fraction * total;
  for (int i = 0; i < legs; ++i) {
    if (along < lengths[i] || i == legs - 1) {
      const double w = std::min(1.0, along / lengths[i]);
      // Corners and edges exactly, so the four-model field takes its edge shortcuts there.
      const auto lerp = [w](double a, double b) {
        return a == b ? a : w == 0 ? a : w == 1 ? b : a + (b - a) * w;
      };
      return {lerp(kTour[i].s, kTour[i + 1].s), lerp(kTour[i].u, kTour[i + 1].u)};
    }
    along -= lengths[i];
  }
  return {0, 0};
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
      result.push_back(OnTour(fraction));
    } else {
      throw std::invalid_argument("only morphs animate: the shape has no parameter to move");
    }
  }
  return result;
}

std::vector<RgbaImage> RenderFrames(const FieldMaker& make_field, const Box3& box,
                                    const std::vector<std::vector<double>>& parameters,
                                    const RenderOptions& options, EvaluationCounts* counts,
                                    const WorkControl& work) {
  const std::int64_t count = std::int64_t(parameters.size());
  const int threads = ResolveThreads(options.threads);
  // One camera for every frame: it frames the union of the frames' solids.
  RenderOptions frame_options = options;
  frame_options.frame_solid = false;
  const WorkControl frame_work = CancelOnly(work);
  const Box3 frame_box =
      options.frame_solid ? FramingBoxOfAll(make_field, box, parameters, threads, frame_work) : box;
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
