// One camera for a series of pictures: a frame given back keeps the scale
// and place, animations over chosen parameters, and each shape's own view.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "picture_test_fields.h"
#include "toolkit/core/error.h"
#include "toolkit/job/picture_jobs.h"
#include "toolkit/picture/animation.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/picture/slice.h"

namespace zembra::toolkit::picture {
namespace {

using picture_test::BallField;
using picture_test::UnitCube;

// The columns and rows that hold any pixel unlike the top-left corner's.
struct PixelBounds {
  // Both ends are inclusive, so a figure in columns 10 to 20 is 11 wide; the one added in Width()
  // accounts for that.
  int left, right, top, bottom;
  int Width() const { return right - left + 1; }
};

// Takes the top-left pixel as the background, so the figure must stay clear of that corner. Alpha
// is not compared: a pixel that differs from the corner only in alpha counts as background.
PixelBounds FigureBounds(const RgbaImage& image) {
  const Rgba8 background = image.At(0, 0);
  // The bounds start inside out, so the first figure pixel replaces all four. With no such pixel
  // they stay that way: a blank image 64 wide gives Width() = -1 - 64 + 1 = -64, which cannot pass
  // for a real figure.
  PixelBounds bounds{image.width, -1, image.height, -1};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba8 p = image.At(x, y);
      // The match is exact, so a rim pixel blended even slightly with the figure widens the
      // bounds. The width checks in the tests below allow a few pixels for this.
      if (p.r == background.r && p.g == background.g && p.b == background.b) continue;
      bounds = {std::min(bounds.left, x), std::max(bounds.right, x), std::min(bounds.top, y),
                std::max(bounds.bottom, y)};
    }
  }
  return bounds;
}

// Leaves `frame` unset, so a render with these options chooses its own frame until a test sets
// one.
RenderOptions SmallFront() {
  RenderOptions options;
  options.width = options.height = 64;
  options.view = ParseView("front");
  options.threads = 2;
  return options;
}

// Renders two balls twice, first each with its own frame and then both with the large ball's. The
// figure widths tell the two modes apart: alike in the first, one to two in the second.
TEST(PictureCamera, AFrameGivenBackKeepsTheScale) {
  const BallField large(0.6), small(0.3);
  RenderOptions options = SmallFront();
  const RenderResult large_own = Render(large, UnitCube(), options);
  const RenderResult small_own = Render(small, UnitCube(), options);
  // Each framed by its own bounds, both balls fill the picture alike.
  EXPECT_NEAR(FigureBounds(small_own.image).Width(), FigureBounds(large_own.image).Width(), 2);

  // From here on both renders use this frame, so the order matters: the two renders above must run
  // while the frame is still unset.
  options.frame = large_own.frame;
  const RenderResult large_again = Render(large, UnitCube(), options);
  // Compared pixel for pixel, because a returned frame has to be used as it stands. If it were
  // padded or recomputed on the way in, the scale would drift each time a frame was passed along a
  // series.
  EXPECT_TRUE(large_again.image.pixels == large_own.image.pixels)
      << "a picture's own frame given back reproduces it";
  const RenderResult small_fixed = Render(small, UnitCube(), options);
  EXPECT_TRUE(small_fixed.frame.min[0] == large_own.frame.min[0]);
  const PixelBounds half = FigureBounds(small_fixed.image), whole = FigureBounds(large_own.image);
  // Doubling the small width also doubles its rounding to whole pixels, hence a tolerance of 3
  // here against 2 for the sum below.
  EXPECT_NEAR(2 * half.Width(), whole.Width(), 3) << "one camera: half the radius, half the width";
  // The sum of left and right is twice the centre column, so a tolerance of 2 lets the centre move
  // by one pixel. Comparing sums avoids halving an odd number.
  EXPECT_NEAR(half.left + half.right, whole.left + whole.right, 2) << "and the same centre";
}

// Uses a frame that is too small for the solid on purpose. The frame may decide scale and place
// only; it must not limit how far along a ray the solid is searched for.
TEST(PictureCamera, ASolidBeyondTheFrameIsNotCutInDepth) {
  const BallField small(0.3), large(0.6);
  RenderOptions options = SmallFront();
  // Only the frame of this render is kept; its image is dropped.
  options.frame = Render(small, UnitCube(), options).frame;
  // The large ball reaches past the small ball's frame towards the camera:
  // the rays still cross all of it, so the centre pixel is the sphere's
  // front, not a flat face cut at the frame.
  const RgbaImage cut_free = Render(large, UnitCube(), options).image;
  // Clearing the frame makes the next render fit the large ball itself, which gives the uncut
  // picture to compare with.
  options.frame = std::nullopt;
  const RgbaImage own = Render(large, UnitCube(), options).image;
  // The two pictures differ in scale, so only the centre can be compared: in a 64 by 64 image
  // pixel (32, 32) touches the middle, where both show the point of the sphere facing the camera.
  // The small offset from the exact centre is why the colours may differ by 2 levels.
  const Rgba8 a = cut_free.At(32, 32), b = own.At(32, 32);
  EXPECT_NEAR(a.r, b.r, 2);
  EXPECT_NEAR(a.g, b.g, 2);
  EXPECT_NEAR(a.b, b.b, 2);
}

TEST(PictureCamera, PathsSpreadFramesByLengthEndsIncluded) {
  // The path is 2 long and 5 frames leave 4 gaps, so the frames lie 0.5 apart, at lengths 0, 0.5,
  // 1, 1.5 and 2. The third falls exactly on the corner (1, 0).
  const auto square = AlongPath({{0, 0}, {1, 0}, {1, 1}}, 5);
  const std::vector<std::vector<double>> expected = {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}};
  EXPECT_EQ(square, expected);
  // Seven frames from 0.2 to 0.8 make six steps of 0.1. The two ends are compared exactly, since
  // they must be the given points and not sums of steps; the frames between may carry rounding.
  const auto range = AlongPath({{0.2}, {0.8}}, 7);
  ASSERT_EQ(range.size(), 7u);
  EXPECT_EQ(range.front(), std::vector<double>{0.2});
  EXPECT_EQ(range.back(), std::vector<double>{0.8});
  for (std::size_t k = 0; k < range.size(); ++k) EXPECT_NEAR(range[k][0], 0.2 + 0.1 * k, 1e-15);
  // A path of one point has no length to divide, and gives that point for each of the frames asked
  // for.
  EXPECT_EQ(AlongPath({{0.5}}, 3), (std::vector<std::vector<double>>(3, {0.5})));
  // Points of one path must have the same number of coordinates, and there must be at least one
  // point.
  EXPECT_THROW(AlongPath({{0, 0}, {1}}, 3), std::invalid_argument);
  EXPECT_THROW(AlongPath({}, 3), std::invalid_argument);
}

// Leaves `at`, `path` and `frames` for the test to fill in. The picture is small to keep the many
// renders quick, and not square, so that mixing up width and height would show.
AnimateRequest SmallAnimation(const std::string& shape) {
  AnimateRequest request;
  request.shape.name = shape;
  request.options = SmallFront();
  request.options.width = 40;
  request.options.height = 32;
  return request;
}

// A single render at `parameters` with the animation's frame.
RgbaImage RenderAt(const AnimateRequest& animation, const std::vector<double>& parameters,
                   const Box3& box, const Box3& frame) {
  // The box and frame come from the animation's result, not from this shape's own defaults: a
  // frame is chosen for the whole series, and a single render left to fit its own solid could have
  // another scale.
  RenderRequest request;
  request.shape.name = animation.shape.name;
  request.shape.parameters = parameters;
  request.shape.box = box;
  request.options = animation.options;
  request.options.frame = frame;
  return RenderShape(request).images.front();
}

TEST(PictureCamera, AnimationsOverChosenParametersEndAtSingleRenders) {
  // A case fills either `at`, the parameters listed one by one, or `path`, the points to move
  // along; the other stays empty. `expected` is the number of pictures that should come out.
  struct Case {
    const char* shape;
    std::vector<std::vector<double>> at, path;
    int frames;
    std::size_t expected;
  };
  // The first case asks for 48 frames but lists three parameter values and expects three pictures:
  // with `at` given, the list sets the count. With `path`, `frames` does.
  const Case cases[] = {
      {"cr", {{0}, {0.1}, {0.35}}, {}, 48, 3},
      {"cr", {}, {{0.2}, {0.8}}, 4, 4},
      {"meta4", {}, {{0, 0}, {1, 0}, {1, 1}}, 3, 3},
  };
  for (const Case& c : cases) {
    AnimateRequest request = SmallAnimation(c.shape);
    request.at = c.at;
    request.path = c.path;
    request.frames = c.frames;
    const PictureResult result = AnimateShape(request);
    // Stops the test on a wrong count, since front() and back() below need at least one element.
    ASSERT_EQ(result.images.size(), c.expected) << c.shape;
    ASSERT_EQ(result.parameters.size(), c.expected);
    // Whichever of the two lists is filled supplies the first and last parameters. For a path
    // these are its end points, which have to be reached exactly.
    const auto& ends = c.at.empty() ? c.path : c.at;
    EXPECT_EQ(result.parameters.front(), ends.front());
    EXPECT_EQ(result.parameters.back(), ends.back());
    EXPECT_TRUE(RenderAt(request, ends.front(), result.box, result.frame).pixels ==
                result.images.front().pixels)
        << c.shape << ": the first frame is the render at its parameters with the frame";
    EXPECT_TRUE(RenderAt(request, ends.back(), result.box, result.frame).pixels ==
                result.images.back().pixels)
        << c.shape << ": and so is the last";
  }
}

// The first three requests each break one rule and the last one is valid. CheckAnimateRequest is
// called directly, so nothing is rendered here.
TEST(PictureCamera, AnimationParametersAreChecked) {
  AnimateRequest both = SmallAnimation("cr");
  // Listing parameters and giving a path are two ways to say the same thing, so having both is
  // refused.
  both.at = {{0}};
  both.path = {{0}, {1}};
  EXPECT_THROW(CheckAnimateRequest(both), UsageError);
  AnimateRequest pairs = SmallAnimation("cr");
  // "cr" takes one parameter per picture, so a pair is one too many.
  pairs.at = {{0, 1}};
  EXPECT_THROW(CheckAnimateRequest(pairs), UsageError);
  AnimateRequest single = SmallAnimation("meta4");
  // The reverse mistake: "meta4" takes two parameters, and these path points have one.
  single.path = {{0}, {1}};
  EXPECT_THROW(CheckAnimateRequest(single), UsageError);
  AnimateRequest listed = SmallAnimation("meta4");
  listed.at = {{0, 0}, {1, 1}};
  // A valid request returns its number of pictures, here one for each of the two listed points.
  EXPECT_EQ(CheckAnimateRequest(listed), 2);
}

// Compares `default_view` with the same view set by hand; equal pixels show that the flag leads to
// DefaultView().
TEST(PictureCamera, EachShapeHasItsOwnDefaultView) {
  for (const char* shape : {"nihon", "robot"}) {
    RenderRequest chosen;
    chosen.shape.name = shape;
    chosen.options = SmallFront();
    chosen.options.view = ParseView("top");  // the direction is replaced, the projection kept
    chosen.default_view = true;
    // Copied after the options are filled in, so the two requests differ only in how the view is
    // chosen.
    RenderRequest named = chosen;
    named.default_view = false;
    named.options.view = DefaultView(shape);
    EXPECT_TRUE(RenderShape(chosen).images.front().pixels ==
                RenderShape(named).images.front().pixels)
        << shape;
  }
  EXPECT_EQ(DefaultView("nihon").azimuth, ParseView("front").azimuth);
  EXPECT_EQ(DefaultView("nihon").elevation, ParseView("front").elevation);
  // An unknown name falls back to the "iso" view and does not throw.
  EXPECT_EQ(DefaultView("no such shape").azimuth, ParseView("iso").azimuth);
}

}  // namespace
}  // namespace zembra::toolkit::picture

namespace zembra::toolkit::picture {
namespace {

// Draws one slice bare and once more with axes and colour bar, and checks that the labels are
// added around the field view without changing it.
TEST(PictureCamera, SlicesCarryAxesAndATitledBarAtTheDocumentedSize) {
  const picture_test::BallField ball(0.5);
  SliceOptions options;
  options.width = 120;
  options.height = 90;
  const SliceResult bare = Slice(ball, UnitCube(), options);
  options.axes = options.colour_bar = true;
  const SliceResult labelled = Slice(ball, UnitCube(), options);
  // The layout depends on the options, so it is asked for after axes and bar are turned on, with
  // the same options the labelled slice used.
  const SliceLayout layout = LayoutOf(options);
  // Width and height must match before the loops below, which index the labelled image by the
  // layout's margins.
  ASSERT_EQ(labelled.image.width, layout.width);
  ASSERT_EQ(labelled.image.height, layout.height);
  // From left to right: the margin for the vertical axis, the 120 columns of the field view, then
  // the bar, whose width follows from the view's 90 rows.
  EXPECT_EQ(layout.width, layout.left + 120 + ColourBarWidth(90));
  ASSERT_GT(layout.left, 0);
  ASSERT_GT(layout.bottom, 0);
  // The field view is the bare slice's pixels, moved right by the margin.
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 120; ++x) {
      ASSERT_TRUE(labelled.image.At(layout.left + x, y).r == bare.image.At(x, y).r)
          << x << "," << y;
    }
  }
  // Ink in both margins: the numbers and names.
  const auto dark_in = [&](int x0, int y0, int x1, int y1) {
    // Counts the pixels with red below 100 in columns x0 to x1 and rows y0 to y1, the end values
    // not included.
    int dark = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) dark += labelled.image.At(x, y).r < 100;
    return dark;
  };
  EXPECT_GT(dark_in(0, 0, layout.left, 90), 20) << "the vertical axis's labels";
  EXPECT_GT(dark_in(layout.left, 90, layout.left + 120, layout.height), 20) << "the horizontal's";
  // The extent: the field view spans the unit cube's x (its longer side
  // fitted), the margins extend it at the same pixel size.
  const double pixel = 2.0 / 90;  // the cube's 2 units over the view's 90 rows
  // The extent holds left, right, bottom and top in that order. The 90 rows cover -1 to 1, so a
  // pixel is 2/90 wide and the 120 columns cover about 2.67 units, more than the cube itself.
  EXPECT_NEAR(bare.extent[2], -1, 1e-12);
  EXPECT_NEAR(bare.extent[3], 1, 1e-12);
  EXPECT_NEAR(bare.extent[1] - bare.extent[0], 120 * pixel, 1e-12);
  // The left margin pushes the left edge outwards by its own number of pixels, so the field keeps
  // its coordinates although the image has grown.
  EXPECT_NEAR(labelled.extent[0], bare.extent[0] - layout.left * pixel, 1e-12);
  EXPECT_NEAR(labelled.extent[2], -1 - layout.bottom * pixel, 1e-12);
  // From the side z decreases to the right; from the top z decreases upwards.
  options.axis = 0;
  const SliceResult side = Slice(ball, UnitCube(), options);
  // A first value larger than the second means that the axis runs backwards. Code that reads the
  // extent must not assume left < right or bottom < top.
  EXPECT_GT(side.extent[0], side.extent[1]);
  options.axis = 1;
  const SliceResult top = Slice(ball, UnitCube(), options);
  EXPECT_GT(top.extent[2], top.extent[3]);
  EXPECT_EQ(SliceAxisNames(0)[0], 'z');
}

}  // namespace
}  // namespace zembra::toolkit::picture
