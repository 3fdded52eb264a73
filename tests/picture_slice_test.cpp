// The slice picture: each pixel's hue tells the field's sign at the point
// it stands for, the zero contour is drawn where the sign changes, and the
// colour bar sits beside the field view.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "picture_test_fields.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/picture/slice.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit::picture {
namespace {

// Checks the slice picture against the field itself: a pixel's centre is mapped back to its point
// in space, the field is evaluated there, and its sign must agree with the pixel's colour. Red
// above blue stands for inside, blue above red for outside, and a dark grey (equal channels below
// 40) for the zero contour, whose pixels are set apart before hues are compared. Built-in shapes
// cover the three axes, and a ball gives a contour whose place is known. The other tests cover the
// colour bar's effect on the picture and the parsing of axis names.
bool IsContour(const Rgba8& p) { return p.r == p.g && p.g == p.b && p.r < 40; }

TEST(PictureSlice, EachPixelsHueMatchesTheFieldsSignAtItsPoint) {
  struct Case {
    const char* shape;
    std::vector<double> parameters;
    int axis;
    double at;
  };
  const Case cases[] = {{"oct", {}, 2, 0.0},
                        {"robot", {}, 0, 0.1},
                        {"nihon", {}, 1, 0.2},
                        {"rob_let", {}, 2, 0.1},
                        {"meta4", {0.5, 0.5}, 2, 0.0}};
  for (const Case& c : cases) {
    const ShapeInfo& shape = LookUpShape(c.shape);
    const auto field = MakeBuiltinFieldSource(shape, c.parameters);
    SliceOptions options;
    options.axis = c.axis;
    options.at = c.at;
    options.width = 64;
    options.height = 48;
    options.threads = 3;
    const Box3 box = DefaultBox(shape, c.parameters);
    const SliceResult result = Slice(*field, box, options);
    // Built from the same box and options as the picture, so that PointAt gives the point behind
    // each pixel; adding 0.5 takes the pixel's centre, not its corner.
    const SlicePlane plane(box, options);
    int inside = 0, outside = 0, contour = 0;
    for (int y = 0; y < options.height; ++y) {
      for (int x = 0; x < options.width; ++x) {
        const Vec3 p = plane.PointAt(x + 0.5, y + 0.5);
        EXPECT_EQ(c.axis == 0 ? p.x : c.axis == 1 ? p.y : p.z, c.at);
        const Rgba8 pixel = result.image.At(x, y);
        if (IsContour(pixel)) {
          ++contour;
          continue;
        }
        const double value = field->Value(p.x, p.y, p.z);
        if (value < 0) {
          ++inside;
          EXPECT_GT(pixel.r, pixel.b) << c.shape << " at pixel " << x << "," << y;
        } else {
          ++outside;
          EXPECT_LT(pixel.r, pixel.b) << c.shape << " at pixel " << x << "," << y;
        }
      }
    }
    // Contour pixels skip the hue check, so without these floors (out of 64 × 48 = 3072 pixels) a
    // picture painted all contour would pass.
    EXPECT_GT(inside, 20) << c.shape;
    EXPECT_GT(outside, 20) << c.shape;
    EXPECT_GT(contour, 10) << c.shape;
  }
}

TEST(PictureSlice, TheZeroContourRunsWhereTheSignChangesBetweenNeighbours) {
  const picture_test::BallField ball(0.5);
  SliceOptions options;
  options.width = options.height = 40;
  const SliceResult result = Slice(ball, picture_test::UnitCube(), options);
  const SlicePlane plane(picture_test::UnitCube(), options);
  for (int y = 0; y + 1 < 40; ++y) {
    for (int x = 0; x + 1 < 40; ++x) {
      auto inside = [&](int px, int py) {
        const Vec3 p = plane.PointAt(px + 0.5, py + 0.5);
        return ball.Value(p.x, p.y, p.z) <= 0;
      };
      // The pixel with the lower x or y carries the contour, and both loops stop one short so that
      // x + 1 and y + 1 stay in the picture.
      if (inside(x, y) != inside(x + 1, y) || inside(x, y) != inside(x, y + 1)) {
        EXPECT_TRUE(IsContour(result.image.At(x, y))) << x << "," << y;
      }
    }
  }
  // Far from the ball: no contour.
  EXPECT_FALSE(IsContour(result.image.At(0, 0)));
  EXPECT_FALSE(IsContour(result.image.At(20, 20)));
  // The ball's field grows from −0.25 at the origin, so the corner pixel has the largest absolute
  // value. The literal 0 relies on the default slice being the plane z = 0.
  EXPECT_DOUBLE_EQ(result.magnitude,
                   ball.Value(plane.PointAt(0.5, 0.5).x, plane.PointAt(0.5, 0.5).y, 0));
}

TEST(PictureSlice, TheColourBarWidensThePictureAndLeavesTheFieldViewAlone) {
  const picture_test::BallField ball(0.5);
  SliceOptions options;
  options.width = 30;
  options.height = 50;
  const SliceResult plain = Slice(ball, picture_test::UnitCube(), options);
  options.colour_bar = true;
  const SliceResult with_bar = Slice(ball, picture_test::UnitCube(), options);
  ASSERT_EQ(with_bar.image.width, 30 + ColourBarWidth(50));
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 30; ++x) ASSERT_EQ(with_bar.image.At(x, y), plain.image.At(x, y));
  }
}

TEST(PictureSlice, TinyPicturesKeepTheirColourBarInsideThePicture) {
  const picture_test::BallField ball(0.5);
  // Width, then height. The bar's width follows from the height alone, so {2, 300} sets a bar
  // sized for a tall picture beside a view two pixels wide.
  const int sizes[][2] = {{1, 1}, {5, 2}, {3, 29}, {5, 40}, {2, 300}};
  for (const auto& size : sizes) {
    SliceOptions options;
    options.width = size[0];
    options.height = size[1];
    options.colour_bar = true;
    const SliceResult result = Slice(ball, picture_test::UnitCube(), options);
    EXPECT_EQ(result.image.width, size[0] + ColourBarWidth(size[1]));
    EXPECT_EQ(result.image.height, size[1]);
  }
}

TEST(PictureSlice, AxesParseAndOthersAreRefused) {
  EXPECT_EQ(ParseAxis("x"), 0);
  EXPECT_EQ(ParseAxis("Y"), 1);
  EXPECT_EQ(ParseAxis("z"), 2);
  // An axis goes by its letter alone: "0", the index that "x" gives, is refused.
  for (const char* bad : {"", "w", "xy", "0"})
    EXPECT_THROW(ParseAxis(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace zembra::toolkit::picture
