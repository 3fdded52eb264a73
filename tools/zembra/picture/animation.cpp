#include "picture/animation.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

#include "picture/parallel.h"

namespace zembra::tool::picture {
namespace {

struct Corner {
  double s, u;
};

// Oct (0,0) → Robot (1,0) → Rob_let (1,1) → Nihon (0,1) → Oct around the
// edges, then Oct → Rob_let and Robot → Nihon across the middle, with the
// edges between them: a closed loop.
constexpr Corner kTour[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0},
                            {1, 1}, {1, 0}, {0, 1}, {0, 0}};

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
      const auto lerp = [w](double a, double b) { return a == b ? a : w == 0 ? a : w == 1 ? b : a + (b - a) * w; };
      return {lerp(kTour[i].s, kTour[i + 1].s), lerp(kTour[i].u, kTour[i + 1].u)};
    }
    along -= lengths[i];
  }
  return {0, 0};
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
                                    const ProgressCallback& progress) {
  const int count = int(parameters.size());
  const int threads = ResolveThreads(options.threads);
  // Whole frames per thread; spare threads help inside frames when frames are few.
  const int inner_threads = std::max(1, threads / std::max(1, count));
  std::vector<RgbaImage> frames(count);
  std::vector<EvaluationCounts> frame_counts(count);
  std::mutex progress_mutex;
  int done = 0;
  ParallelFor(count, threads, [&](int k) {
    const std::unique_ptr<FieldSource> field = make_field(parameters[k]);
    RenderOptions frame_options = options;
    frame_options.threads = inner_threads;
    RenderResult result = Render(*field, box, frame_options);
    frames[k] = std::move(result.image);
    frame_counts[k] = result.counts;
    std::lock_guard<std::mutex> lock(progress_mutex);
    ++done;
    if (progress) progress(double(done) / count);
  });
  if (counts) {
    for (const EvaluationCounts& c : frame_counts) *counts += c;
  }
  return frames;
}

}  // namespace zembra::tool::picture
