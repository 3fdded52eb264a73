// The ray-cast picture: rays that meet the solid are lit, rays that miss
// show the background, crossings are refined to adjacent doubles, and the
// bytes do not depend on the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "picture_test_fields.h"
#include "toolkit/core/inside.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/field/solid_bounds.h"
#include "toolkit/picture/camera.h"
#include "toolkit/picture/ray_caster.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit::picture {
namespace {

using picture_test::BallField;
using picture_test::UnitCube;

// An exact match, so a rim pixel that is only partly covered does not count as background.
bool IsBackground(const Rgba8& pixel, const Rgba8& background) { return pixel == background; }

// Lit: opaque, clearly not the background, and not black.
bool IsLit(const Rgba8& pixel, const Rgba8& background) {
  // Sums the differences of the three channels. The last condition is needed because a black pixel
  // is far from a bright background and would otherwise pass as lit although no light reached it.
  const int difference = std::abs(pixel.r - background.r) + std::abs(pixel.g - background.g) +
                         std::abs(pixel.b - background.b);
  return pixel.a == 255 && difference > 30 && pixel.r + pixel.g + pixel.b > 60;
}

// Checks a few pixels from five directions. A ball looks the same from each, so the same pixels
// serve for all the views.
TEST(PictureRender, RaysThatMeetTheBallAreLitAndRaysThatMissShowTheBackground) {
  const BallField ball(0.5);
  for (const char* view : {"front", "side", "top", "iso", "200,-40"}) {
    RenderOptions options;
    options.width = options.height = 24;
    options.view = ParseView(view);
    options.threads = 2;
    const RenderResult result = Render(ball, UnitCube(), options);
    const RgbaImage& image = result.image;
    // The ball's silhouette is a disc of radius 0.5 around the centre, whatever the view.
    EXPECT_TRUE(IsLit(image.At(12, 12), options.background)) << view;
    EXPECT_TRUE(IsLit(image.At(9, 13), options.background)) << view;
    EXPECT_TRUE(IsBackground(image.At(0, 0), options.background)) << view;
    EXPECT_TRUE(IsBackground(image.At(23, 2), options.background)) << view;
    // Shows that this field is rendered with enclosures and gradients; the values-only test
    // further down expects both counts to be zero.
    EXPECT_GT(result.counts.enclosures, 0u);
    EXPECT_GT(result.counts.gradients, 0u);
  }
}

// Where the centre ray of each pixel passes the ball's centre: nearer than
// the radius, the pixel must show the ball; clearly farther, the background.
TEST(PictureRender, EveryPixelAgreesWithTheBallsSilhouetteInBothProjections) {
  const double radius = 0.5;
  const BallField ball(radius);
  for (bool perspective : {false, true}) {
    for (const char* view_name : {"front", "iso", "-70,50"}) {
      RenderOptions options;
      options.width = 48;
      options.height = 36;
      options.view = ParseView(view_name);
      options.view.perspective = perspective;
      const RgbaImage image = Render(ball, UnitCube(), options).image;
      // The camera frames the ball's own bounds, not the cube around it.
      const Camera camera(FramingBox(ball, UnitCube()), options.view, options.width,
                          options.height);
      for (int y = 0; y < options.height; ++y) {
        for (int x = 0; x < options.width; ++x) {
          // Adding 0.5 takes the ray through the middle of the pixel and not its corner.
          const Ray ray = camera.RayThrough(x + 0.5, y + 0.5);
          // Distance from the origin to the ray's line.
          const Vec3 nearest = ray.origin - ray.direction * Dot(ray.origin, ray.direction);
          const double miss = Length(nearest) - radius;
          const Rgba8 pixel = image.At(x, y);
          // Pixels whose centre ray passes within one pixel size of the outline are not checked,
          // since antialiasing may mix ball and background there.
          if (miss < -camera.PixelSize()) {
            EXPECT_TRUE(IsLit(pixel, options.background))
                << view_name << " " << perspective << " at " << x << "," << y;
          } else if (miss > camera.PixelSize()) {
            EXPECT_TRUE(IsBackground(pixel, options.background))
                << view_name << " " << perspective << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// A small solid in a large box fills the picture once framed by its bounds.
TEST(PictureRender, TheCameraFramesTheSolidNotTheBox) {
  const BallField small_ball(0.1);
  RenderOptions options;
  options.width = options.height = 40;
  options.view = ParseView("front");
  // Changes the shared options and renders again, returning the share of pixels that are not pure
  // background; partly covered rim pixels count as lit.
  auto lit_share = [&](bool frame_solid) {
    options.frame_solid = frame_solid;
    const RgbaImage image = Render(small_ball, UnitCube(), options).image;
    int lit = 0;
    for (const Rgba8& pixel : image.pixels) lit += !IsBackground(pixel, options.background);
    return double(lit) / double(image.pixels.size());
  };
  // Framed by the cube, the disc covers at most about 0.8 % of the picture: its area is 0.0314 and
  // the cube's face is 4. Framed by its own bounds it could reach 79 %, and the limit of 0.4
  // leaves room for a margin.
  EXPECT_LT(lit_share(false), 0.02);
  EXPECT_GT(lit_share(true), 0.4);
  const Box3 frame = FramingBox(small_ball, UnitCube());
  // The frame must hold the whole ball, 0.2 across, but stay under twice that size on each axis.
  for (int a = 0; a < 3; ++a) {
    EXPECT_LE(frame.min[a], -0.1);
    EXPECT_GE(frame.max[a], 0.1);
    EXPECT_LT(frame.Side(a), 0.4);
  }
}

// With a transparent background, alpha carries the coverage: 0 for a miss, 255 for a full hit, and
// values between on the rim.
TEST(PictureRender, TransparentBackgroundLeavesMissesClearAndHitsOpaque) {
  const BallField ball(0.5);
  RenderOptions options;
  options.width = options.height = 20;
  options.background = ParseBackground("transparent");
  const RgbaImage image = Render(ball, UnitCube(), options).image;
  EXPECT_EQ(image.At(0, 0).a, 0);
  EXPECT_EQ(image.At(10, 10).a, 255);
  // The rim is antialiased: some pixel holds partial coverage.
  bool partial = false;
  for (const Rgba8& p : image.pixels) partial = partial || (p.a > 0 && p.a < 255);
  EXPECT_TRUE(partial);
}

// Finds the pixel to test by searching the camera's rays, so the test does not depend on how much
// margin the frame adds.
TEST(PictureRender, TheRobotsChestIsLitAndTheCornerAboveItsShoulderIsNot) {
  const ShapeInfo& robot = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(robot, {});
  const Box3 box = DefaultBox(robot, {});
  RenderOptions options;
  options.width = options.height = 32;
  options.view = ParseView("front");
  const RgbaImage image = Render(*field, box, options).image;
  // The pixel whose ray passes nearest to the chest at x = 0, y = -0.1.
  const Camera camera(FramingBox(*field, box), options.view, 32, 32);
  int chest_x = -1, chest_y = -1;
  // Starts at infinity so that the first pixel is accepted as the nearest so far.
  double nearest = INFINITY;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const Ray ray = camera.RayThrough(x + 0.5, y + 0.5);
      // The rays run parallel to z in this view, so the x and y of the origin hold for the whole
      // ray and its distance from the chest is measured in that plane alone.
      const double distance = std::hypot(ray.origin.x, ray.origin.y + 0.1);
      if (distance < nearest) {
        nearest = distance;
        chest_x = x;
        chest_y = y;
      }
    }
  }
  ASSERT_GE(chest_x, 0);
  // Negative values are inside. This checks the premise: if the chosen point were outside, the
  // pixel below would have no reason to be lit.
  EXPECT_LT(field->Value(0, -0.1, 0), 0);  // the chest is inside
  EXPECT_TRUE(IsLit(image.At(chest_x, chest_y), options.background));
  EXPECT_TRUE(IsBackground(image.At(1, 1), options.background));
}

// Uses a sphere because both the crossing and the normal are known exactly and can be compared
// with the caster's results.
TEST(PictureRender, TheCrossingIsRefinedToAdjacentDoublesAlongTheRay) {
  const BallField ball(0.5);
  const RayCaster caster(ball, UnitCube(), 0.05);
  // Rays along -z at a few offsets: the exact crossing is at z = sqrt(r² − x² − y²).
  const double offsets[][2] = {{0, 0}, {0.1, 0.2}, {0.3, -0.35}, {-0.45, 0.1}};
  for (const auto& offset : offsets) {
    // Starts at z = 3, outside the cube, and goes straight down, so the ray has to enter the box
    // before it can meet the ball.
    const Ray ray{{offset[0], offset[1], 3}, {0, 0, -1}};
    EvaluationCounts counts;
    const std::optional<RayHit> hit = caster.FirstHit(ray, counts);
    ASSERT_TRUE(hit.has_value());
    // The hit must be on the ball's surface, not where the ray enters the box.
    EXPECT_FALSE(hit->on_box_face);
    EXPECT_TRUE(IsInside(ball.Value(hit->point.x, hit->point.y, hit->point.z)));
    // The hit itself is inside and the next smaller double of `t` is outside. Together the two
    // checks leave no room for a closer answer along this ray.
    const double before = std::nextafter(hit->t, -INFINITY);
    const Vec3 outside = PointOnRay(ray, before);
    EXPECT_FALSE(IsInside(ball.Value(outside.x, outside.y, outside.z)))
        << "not the first inside point";
    // For the offset (0.1, 0.2) this is sqrt(0.25 - 0.01 - 0.04), about 0.447.
    const double exact = std::sqrt(0.25 - offset[0] * offset[0] - offset[1] * offset[1]);
    EXPECT_NEAR(hit->point.z, exact, 1e-12);
    const Vec3 normal = caster.Normal(hit->point, {0, 0, 1}, counts);
    // A sphere's unit normal is the point divided by the radius, so the offset (0.1, 0.2) gives x
    // = 0.2 and y = 0.4.
    EXPECT_NEAR(normal.x, offset[0] / 0.5, 1e-9);
    EXPECT_NEAR(normal.y, offset[1] / 0.5, 1e-9);
  }
  EvaluationCounts counts;
  // At x = 0.6 the ray still crosses the cube but passes the ball of radius 0.5, so the search
  // must run through the box and come back empty.
  EXPECT_FALSE(caster.FirstHit({{0.6, 0, 3}, {0, 0, -1}}, counts).has_value());
}

// Renders one shape with and without enclosures and gradients; both ways have to find the same
// outline.
TEST(PictureRender, ValuesOnlySourcesStepAndDifferenceToTheSameSilhouette) {
  const ShapeInfo& oct = LookUpShape("oct");
  const Box3 box = DefaultBox(oct, {});
  RenderOptions options;
  options.width = options.height = 24;
  options.view = ParseView("front");
  options.frame_solid = false;  // values alone cannot bound the solid
  const auto exact = MakeBuiltinFieldSource(oct, {});
  const auto values_only = MakeValuesOnlyFieldSource(MakeBuiltinFieldSource(oct, {}));
  const RenderResult with_enclosures = Render(*exact, box, options);
  const RenderResult with_values = Render(*values_only, box, options);
  // Zero counts show that the wrapper really keeps these calls from being used, so the picture
  // rests on point values alone.
  EXPECT_EQ(with_values.counts.enclosures, 0u);
  EXPECT_EQ(with_values.counts.gradients, 0u);
  // Hit or miss agrees away from the outline.
  int disagreements = 0;
  for (std::size_t i = 0; i < with_values.image.pixels.size(); ++i) {
    // Comparing two booleans with != counts the pixels where just one picture shows background.
    // Shading is left out, since differenced normals need not equal exact ones.
    disagreements += IsBackground(with_values.image.pixels[i], options.background) !=
                     IsBackground(with_enclosures.image.pixels[i], options.background);
  }
  // Fewer than 24 of the 576 pixels may differ, about 4 %.
  EXPECT_LT(disagreements, 24);
}

// The library is compared with the built-in field wrapped to give values only, so that both sides
// go through the same rendering method and can be held to equal pixels.
TEST(PictureRender, ALoadedLibraryGivesTheSamePictureAsTheBuiltInValuesOnlyMethod) {
  struct Case {
    const char* shape;
    std::vector<double> parameters;
  };
  const Case cases[] = {{"robot", {}}, {"cn", {0.5}}, {"meta4", {0.25, 0.75}}};
  for (const Case& c : cases) {
    const ShapeInfo& shape = LookUpShape(c.shape);
    const Box3 box = DefaultBox(shape, c.parameters);
    RenderOptions options;
    options.width = 20;
    options.height = 18;
    const auto library = MakeLibraryFieldSource(ZEMBRA_LIBRARY_PATH, shape, c.parameters);
    const auto built_in = MakeValuesOnlyFieldSource(MakeBuiltinFieldSource(shape, c.parameters));
    const RenderResult through_library = Render(*library, box, options);
    const RenderResult values_only = Render(*built_in, box, options);
    EXPECT_TRUE(through_library.image.pixels == values_only.image.pixels) << c.shape;
    // Equal counts show that both renders evaluated the field the same number of times, not just
    // that the pictures came out alike.
    EXPECT_EQ(through_library.counts.values, values_only.counts.values) << c.shape;
  }
}

// Repeats one render with more threads; the result must not depend on how the work is divided.
TEST(PictureRender, TheSameBytesForAnyThreadCount) {
  const ShapeInfo& morph = LookUpShape("nr");
  const auto field = MakeBuiltinFieldSource(morph, {0.4});
  const Box3 box = DefaultBox(morph, {0.4});
  RenderOptions options;
  options.width = 40;
  options.height = 28;
  options.threads = 1;
  const RenderResult one = Render(*field, box, options);
  for (int threads : {2, 5, 16}) {
    options.threads = threads;
    const RenderResult many = Render(*field, box, options);
    EXPECT_TRUE(many.image.pixels == one.image.pixels) << threads << " threads";
    // The total must match as well, so no evaluation may be lost, repeated or counted twice when
    // threads share the work.
    EXPECT_EQ(many.counts.Total(), one.counts.Total());
  }
}

TEST(PictureRender, ViewsParseByNameAndByDegrees) {
  struct Case {
    const char* text;
    double azimuth, elevation;
  };
  const Case cases[] = {{"front", 0, 0}, {"side", 90, 0},         {"top", 0, 90},
                        {"iso", 35, 25}, {"-30,12.5", -30, 12.5}, {"400,-90", 400, -90}};
  // Angles are kept as typed: 400 stays 400 and is not reduced to 40. An elevation of -90 is still
  // accepted, while 91 is refused below.
  for (const Case& c : cases) {
    const View view = ParseView(c.text);
    EXPECT_EQ(view.azimuth, c.azimuth) << c.text;
    EXPECT_EQ(view.elevation, c.elevation) << c.text;
  }
  // Covers empty text, an unknown name, a missing or extra number, an elevation beyond 90, a value
  // that is not a number, and trailing text: "10,20x" must not be read as 10,20.
  for (const char* bad : {"", "diagonal", "10", "10,91", "nan,0", "10,20,30", "10,20x"}) {
    EXPECT_THROW(ParseView(bad), std::invalid_argument) << bad;
  }
}

// Fixes the directions that the other tests rely on when they turn pixel positions into x and y.
TEST(PictureRender, TheFrontCameraLooksDownMinusZWithYUp) {
  const Camera camera(UnitCube(), ParseView("front"), 10, 10);
  EXPECT_NEAR(camera.Forward().z, -1, 1e-15);
  EXPECT_NEAR(camera.Up().y, 1, 1e-15);
  EXPECT_NEAR(camera.Right().x, 1, 1e-15);
  // The top-left pixel's ray passes over the box's top-left region.
  const Ray corner = camera.RayThrough(0.5, 0.5);
  // Row 0 is the top, so y is large there although row numbers grow downwards. If the cube exactly
  // filled the 10 pixels, the first centre would be at -0.9; the limit of 0.8 allows for that half
  // pixel.
  EXPECT_LT(corner.origin.x, -0.8);
  EXPECT_GT(corner.origin.y, 0.8);
  const Camera top(UnitCube(), ParseView("top"), 10, 10);
  // Looking down along y, the y axis can no longer serve as up, so -z takes its place: the side
  // facing the front camera is at the bottom of the picture.
  EXPECT_NEAR(top.Forward().y, -1, 1e-15);
  EXPECT_NEAR(top.Up().z, -1, 1e-15);
}

}  // namespace
}  // namespace zembra::toolkit::picture
