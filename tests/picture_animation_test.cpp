// Morph animations: the tours' parameters and frames rendered in parallel
// with the same bytes for any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/picture/animation.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit::picture {
namespace {

TEST(PictureAnimation, TwoModelMorphsGoFromZeroToOneAndBack) {
  // Eight frames rise by 0.25 up to frame 4 and fall again. The last is 0.25 rather than 0,
  // because the loop returns to frame 0 and would otherwise show that end twice.
  const auto tour = MorphTour(1, 8);
  ASSERT_EQ(tour.size(), 8u);
  const double expected[] = {0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25};
  // Exact comparison works here because quarters have exact binary forms.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(tour[k], std::vector<double>{expected[k]}) << k;
}

TEST(PictureAnimation, TheFourModelTourVisitsEveryCornerAndTheMiddle) {
  const int frames = 400;
  const auto tour = MorphTour(2, frames);
  ASSERT_EQ(tour.size(), std::size_t(frames));
  EXPECT_EQ(tour[0], (std::vector<double>{0, 0}));
  bool middle = false;
  for (std::size_t k = 0; k < tour.size(); ++k) {
    const double s = tour[k][0], u = tour[k][1];
    ASSERT_TRUE(s >= 0 && s <= 1 && u >= 0 && u <= 1) << k;
    // Both coordinates must be near 0.5 in the same frame; passing 0.5 at different times does not
    // count.
    middle = middle || (std::fabs(s - 0.5) < 0.01 && std::fabs(u - 0.5) < 0.01);
    // Small steps: the loop is continuous, including from the last frame to the first.
    const auto& next = tour[(k + 1) % tour.size()];
    EXPECT_LT(std::hypot(next[0] - s, next[1] - u), 0.05) << k;
  }
  EXPECT_TRUE(middle);
  // Sampled finely, the tour comes within a step of every corner.
  for (double s : {0.0, 1.0}) {
    for (double u : {0.0, 1.0}) {
      double nearest = INFINITY;
      for (const auto& p : tour) nearest = std::min(nearest, std::hypot(p[0] - s, p[1] - u));
      // The samples need not land exactly on a corner, hence a tolerance instead of equality.
      EXPECT_LT(nearest, 0.03) << s << "," << u;
    }
  }
}

TEST(PictureAnimation, OnlyMorphsAnimateAndEveryAnimationHasAFrame) {
  EXPECT_THROW(MorphTour(0, 10), std::invalid_argument);
  // One parameter is a valid count, as the first test shows, so only the zero frames can cause
  // this throw.
  EXPECT_THROW(MorphTour(1, 0), std::invalid_argument);
}

TEST(PictureAnimation, FramesAreTheSameBytesForAnyThreadCount) {
  const ShapeInfo& meta4 = LookUpShape("meta4");
  const auto tour = MorphTour(2, 5);
  // The box comes from the first frame's parameters and serves the whole tour, so the frames share
  // one region while the shape changes inside it.
  const Box3 box = DefaultBox(meta4, tour[0]);
  // The maker builds a field from the parameters it is handed; it holds meta4 by reference, so
  // that must outlive the rendering.
  const FieldMaker make = [&](const std::vector<double>& p) {
    return MakeBuiltinFieldSource(meta4, p);
  };
  RenderOptions options;
  options.width = 20;
  options.height = 16;
  // The single-threaded run is the reference for the other thread counts.
  options.threads = 1;
  const std::vector<RgbaImage> one = RenderFrames(make, box, tour, options);
  ASSERT_EQ(one.size(), 5u);
  // If the frames were alike, the comparison below could not notice two of them swapped.
  EXPECT_FALSE(one[0].pixels == one[2].pixels);  // the shape does move
  // Three threads must share five frames unevenly, and twelve outnumber them.
  for (int threads : {3, 12}) {
    options.threads = threads;
    const std::vector<RgbaImage> many = RenderFrames(make, box, tour, options);
    ASSERT_EQ(many.size(), 5u);
    for (int k = 0; k < 5; ++k)
      EXPECT_TRUE(many[k].pixels == one[k].pixels) << threads << " threads, frame " << k;
  }
}

}  // namespace
}  // namespace zembra::toolkit::picture
