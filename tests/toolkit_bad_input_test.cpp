// Bad input the toolkit itself refuses, whichever front end passes it on:
// boxes whose size, cells or rays cannot be computed in doubles, tolerances
// that are no distance, numbers in text by anything but the one rule, and
// fields that are NaN everywhere. Each is one UsageError in no front end's
// terms, never a hang, an empty result, NaN vertices or undefined
// behaviour.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "picture_test_fields.h"
#include "toolkit/core/error.h"
#include "toolkit/core/number_text.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/field/nan_scan.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/picture/camera.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/picture/slice.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

// NaN wherever x > split (everywhere for split = -∞), a ball elsewhere.
class NanBeyond final : public FieldSource {
 public:
  explicit NanBeyond(double split) : split_(split) {}
  double Value(double x, double y, double z) const override {
    return x > split_ ? std::numeric_limits<double>::quiet_NaN() : ball_.Value(x, y, z);
  }
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = Value(x[i], y[i], z[i]);
  }
  bool HasEnclosures() const override { return false; }
  Interval Enclose(const Interval&, const Interval&, const Interval&) const override {
    return Interval::Entire();
  }
  Dual ValueAndGradient(double x, double y, double z) const override {
    return Dual(Value(x, y, z), NAN, NAN, NAN);
  }

 private:
  double split_;
  picture_test::BallField ball_{0.5};
};

// Runs `call` and returns its UsageError's message, or "" when it threw none.
template <class Call>
std::string UsageErrorOf(const Call& call) {
  try {
    call();
  } catch (const UsageError& error) {
    return error.what();
  }
  return "";
}

// The setting the call's UsageError asks for (kNone also when it threw none).
template <class Call>
Setting AskedFor(const Call& call) {
  try {
    call();
  } catch (const UsageError& error) {
    return error.AsksFor();
  }
  return Setting::kNone;
}

struct Attempt {
  const char* what;
  Box3 box;
  const char* mesh_error;    // empty when meshing may go ahead
  const char* render_error;  // empty when rendering may go ahead
  const char* slice_error;   // empty when slicing may go ahead
};

TEST(ToolkitBadInput, BoxesBeyondDoublesAreRefusedByEveryKindOfWork) {
  const double smallest = kSmallestCell;
  const Attempt attempts[] = {
      {"a size that overflows",
       {{-1e308, -1, -1}, {1e308, 1, 1}},
       "is not finite",
       "is not finite",
       "is not finite"},
      {"a diagonal that overflows", {{-1e154, -1, -1}, {1e154, 1, 1}}, "", "rays' span", ""},
      {"cells below the precision at its place",
       {{1e10, 0, 0}, {1e10 + 1e-5, 1e-5, 1e-5}},
       "too small for 64 cells at its place: a cell of 1.56e-07 is below the coordinates' "
       "precision",
       "too small for a picture of 8x8 pixels at its place",
       ""},
      // Cells and pixels of such boxes are subnormal: meshes came out open or
      // with NaN vertices, pictures blank.
      {"subnormal sides",
       {{0, 0, 0}, {1e-310, 1e-310, 1e-310}},
       "box is too small along x (0 to 9.9999999999999694e-311): a side must be at least "
       "6.7e-139",
       "too small along x",
       "too small along x"},
      {"denormal sides",
       {{0, 0, 0}, {1e-320, 1e-320, 1e-320}},
       "too small along x",
       "too small along x",
       "too small along x"},
      {"a thin side",
       {{0, 0, 0}, {1, 1, 1e-307}},
       "too small along z",
       "too small along z",
       "too small along z"},
      {"cells of half the smallest",
       {{0, 0, 0}, {32 * smallest, 32 * smallest, 32 * smallest}},
       "too small for 64 cells at its place: a cell of 3.36e-139",
       "too small for a picture of 8x8 pixels",
       ""},
  };
  const picture_test::BallField ball(0.5);
  for (const Attempt& a : attempts) {
    mesh::MeshOptions mesh_options;
    mesh_options.resolution = 64;
    const std::string mesh_error =
        UsageErrorOf([&] { mesh::CheckMeshOptions(a.box, mesh_options); });
    EXPECT_NE(mesh_error.find(a.mesh_error), std::string::npos) << a.what << ": " << mesh_error;
    EXPECT_EQ(mesh_error.empty(), std::string(a.mesh_error).empty()) << a.what;
    picture::RenderOptions render_options;
    render_options.width = render_options.height = 8;
    const std::string render_error =
        UsageErrorOf([&] { picture::Render(ball, a.box, render_options); });
    EXPECT_NE(render_error.find(a.render_error), std::string::npos)
        << a.what << ": " << render_error;
    EXPECT_FALSE(render_error.empty()) << a.what;
    picture::SliceOptions slice;
    slice.width = slice.height = 8;
    const std::string slice_error = UsageErrorOf([&] { picture::Slice(ball, a.box, slice); });
    EXPECT_NE(slice_error.find(a.slice_error), std::string::npos) << a.what << ": " << slice_error;
    EXPECT_EQ(slice_error.empty(), std::string(a.slice_error).empty()) << a.what;
  }
  picture::SliceOptions slice;
  slice.width = slice.height = 8;
  EXPECT_NE(UsageErrorOf([&] { picture::Slice(ball, attempts[0].box, slice); }), "");
  slice.at = INFINITY;
  EXPECT_NE(UsageErrorOf([&] { picture::Slice(ball, picture_test::UnitCube(), slice); }), "");
}

// Pixels are held to the smallest cell, not the box's sides: a box 64
// smallest cells across x and y gives a slice of 64 pixels a side, of the
// smallest cell each, and none of 128; seen along x, its pixels are large.
TEST(ToolkitBadInput, PixelsBelowTheSmallestCellAreRefused) {
  const Box3 box{{0, 0, 0}, {64 * kSmallestCell, 64 * kSmallestCell, 1}};
  const picture_test::BallField ball(0.5);
  picture::SliceOptions slice;
  slice.axis = 2;
  slice.width = slice.height = 64;
  EXPECT_EQ(UsageErrorOf([&] { picture::Slice(ball, box, slice); }), "");
  slice.width = slice.height = 128;
  EXPECT_EQ(UsageErrorOf([&] { picture::Slice(ball, box, slice); }),
            "box is too small for a slice of 128x128 pixels at its place: a pixel of 3.36e-139 "
            "is below the coordinates' precision");
  slice.axis = 0;
  EXPECT_EQ(UsageErrorOf([&] { picture::Slice(ball, box, slice); }), "");
}

// A tolerance is a positive, finite, normal distance, by one rule and one
// short message (never a number of 309 digits) for every front end.
TEST(ToolkitBadInput, AToleranceIsAPositiveNormalDistance) {
  const struct {
    double tolerance;
    const char* message;  // empty when taken
  } cases[] = {
      {0.0, "tolerance 0 is not a distance: give a positive number of at least 2.23e-308"},
      {-0.0, "tolerance -0 is not a distance: give a positive number of at least 2.23e-308"},
      {-0.01, "tolerance -0.01 is not a distance"},
      {1e-320, "tolerance 9.99989e-321 is not a distance"},
      {DBL_MIN / 2, "tolerance 1.11254e-308 is not a distance"},
      {NAN, "tolerance nan is not a distance"},
      {INFINITY, "tolerance inf is not a distance"},
      {DBL_MIN, ""},
      {0.01, ""},
  };
  for (const auto& c : cases) {
    const double tolerance = c.tolerance;
    const std::string message = UsageErrorOf([&] { mesh::CheckTolerance(tolerance); });
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << tolerance << ": " << message;
    EXPECT_EQ(message.empty(), std::string(c.message).empty()) << tolerance;
    EXPECT_LT(message.size(), 100u) << message;
    // The mesher's own check gives the same for any tolerance but its 0 (the default).
    mesh::MeshOptions options;
    options.resolution = 16;
    options.tolerance = tolerance;
    if (tolerance != 0.0) {
      EXPECT_EQ(UsageErrorOf([&] { mesh::CheckMeshOptions(picture_test::UnitCube(), options); }),
                message);
    }
  }
}

// A depth below the grid's cell is 0 to the most the mesher goes to, and
// only for an adaptive mesh (a uniform one keeps the grid's cells).
TEST(ToolkitBadInput, ADepthIsAFewLevelsOfAnAdaptiveMesh) {
  const struct {
    int depth;
    bool uniform;
    const char* message;  // empty when taken
  } cases[] = {
      {0, false, ""},
      {mesh::kMaxDepth, false, ""},
      {0, true, ""},
      {-1, false, "depth must be 0 to 2 levels below the grid's cell, got -1"},
      {mesh::kMaxDepth + 1, false, "depth must be 0 to 2 levels below the grid's cell, got 3"},
      {1, true, "a uniform mesh keeps the grid's cells: give a depth or uniform, not both"},
  };
  for (const auto& c : cases) {
    mesh::MeshOptions options;
    options.resolution = 16;
    options.depth = c.depth;
    options.uniform = c.uniform;
    EXPECT_EQ(UsageErrorOf([&] { mesh::CheckMeshOptions(picture_test::UnitCube(), options); }),
              c.message)
        << c.depth << (c.uniform ? " uniform" : "");
  }
}

// Text is a number by one rule: the whole text, no spaces around it, and a
// leading zero never an octal or hexadecimal prefix (whole numbers are
// decimal; reals are decimal or C99 hex with its binary exponent).
TEST(ToolkitBadInput, NumbersInTextAreReadByOneRule) {
  const struct {
    const char* text;
    NumberText whole;
    long long whole_value;
    NumberText real;
    double real_value;
  } cases[] = {
      {"16", NumberText::kNumber, 16, NumberText::kNumber, 16},
      {"0256", NumberText::kNumber, 256, NumberText::kNumber, 256},
      {"010", NumberText::kNumber, 10, NumberText::kNumber, 10},
      {"08", NumberText::kNumber, 8, NumberText::kNumber, 8},
      {"-7", NumberText::kNumber, -7, NumberText::kNumber, -7},
      {"+7", NumberText::kNumber, 7, NumberText::kNumber, 7},
      {"0x10", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"0x1p4", NumberText::kNotANumber, 0, NumberText::kNumber, 16},
      {"-0x1.8p-1", NumberText::kNotANumber, 0, NumberText::kNumber, -0.75},
      {"0x", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {" 16", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"16 ", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"0.01 ", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {" 0.01", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"0.5", NumberText::kNotANumber, 0, NumberText::kNumber, 0.5},
      {".5", NumberText::kNotANumber, 0, NumberText::kNumber, 0.5},
      {"5.", NumberText::kNotANumber, 0, NumberText::kNumber, 5},
      {".", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"1e-3", NumberText::kNotANumber, 0, NumberText::kNumber, 1e-3},
      {"1e", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"1e-400", NumberText::kNotANumber, 0, NumberText::kNumber, 0},
      {"1e999", NumberText::kNotANumber, 0, NumberText::kTooLarge, 0},
      {"-", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"+-1", NumberText::kNotANumber, 0, NumberText::kNotANumber, 0},
      {"Inf", NumberText::kNotANumber, 0, NumberText::kNumber, INFINITY},
      {"-infinity", NumberText::kNotANumber, 0, NumberText::kNumber, -INFINITY},
      {"99999999999999999999", NumberText::kTooLarge, 0, NumberText::kNumber, 1e20},
  };
  for (const auto& c : cases) {
    long long whole = 0;
    EXPECT_EQ(ReadWhole(c.text, whole), c.whole) << "'" << c.text << "'";
    if (c.whole == NumberText::kNumber) {
      EXPECT_EQ(whole, c.whole_value) << c.text;
    }
    double real = 0;
    EXPECT_EQ(ReadReal(c.text, real), c.real) << "'" << c.text << "'";
    if (c.real == NumberText::kNumber) {
      EXPECT_EQ(real, c.real_value) << c.text;
    }
  }
  double nan = 0;
  EXPECT_EQ(ReadReal("nan", nan), NumberText::kNumber);
  EXPECT_TRUE(std::isnan(nan));
  // Correctly rounded, straight to double (never through long double).
  double tie = 0;
  ASSERT_EQ(ReadReal("9007199254740993", tie), NumberText::kNumber);
  EXPECT_EQ(tie, 9007199254740992.0);
  // The parameters and views read by it too.
  const ShapeInfo& cr = LookUpShape("cr");
  EXPECT_EQ(ParseParameters(cr, {"0x1p-1"}), std::vector<double>{0.5});
  EXPECT_EQ(UsageErrorOf([&] { ParseParameters(cr, {" 0.5"}); }),
            "parameter t of FMeta2CR is ' 0.5', not a number");
  EXPECT_EQ(UsageErrorOf([&] { ParseParameters(cr, {""}); }),
            "parameter t of FMeta2CR is '', not a number");
  EXPECT_THROW(picture::ParseView(" 10,20"), std::invalid_argument);
  EXPECT_THROW(picture::ParseView("10, 20"), std::invalid_argument);
  EXPECT_THROW(picture::ParseView("10,20 "), std::invalid_argument);
  EXPECT_THROW(picture::ParseView("10,"), std::invalid_argument);
  EXPECT_EQ(picture::ParseView("0x1p4,-0x1p4").azimuth, 16);
}

// An azimuth of whole turns off (any finite one, 1e308 included) looks the
// same way as the azimuth within a turn; before, 1e308 radians gave NaN
// directions and a blank picture.
TEST(ToolkitBadInput, HugeAzimuthsLookAsTheirPlaceInTheTurn) {
  const Box3 box = picture_test::UnitCube();
  for (const double azimuth : {1e308, -1e308, 1e300, 720.5, -365.0}) {
    const picture::Camera huge(box, {azimuth, 10}, 8, 8);
    const picture::Camera within(box, {std::fmod(azimuth, 360.0), 10}, 8, 8);
    EXPECT_TRUE(std::isfinite(huge.Forward().x) && std::isfinite(huge.Forward().z)) << azimuth;
    EXPECT_EQ(huge.Forward(), within.Forward()) << azimuth;
    EXPECT_EQ(huge.Right(), within.Right()) << azimuth;
  }
  // Within a turn nothing changes: the same bits as the azimuth in radians.
  const picture::Camera iso(box, {35, 25}, 8, 8);
  constexpr double kPi = 3.14159265358979323846;
  EXPECT_EQ(iso.Right().x, std::cos(35 * kPi / 180));
}

// The toolkit's messages name no front end's flags: one that asks for a
// setting says which, and each front end says how to give it.
TEST(ToolkitBadInput, MessagesAskForSettingsInNoFrontEndsTerms) {
  const ShapeInfo& cr = LookUpShape("cr");
  const ShapeInfo& meta4 = LookUpShape("meta4");
  const auto missing = [&] { CheckParameters(cr, {}); };
  EXPECT_EQ(UsageErrorOf(missing), "FMeta2CR takes 1 parameter (t), got 0; give t");
  EXPECT_EQ(AskedFor(missing), Setting::kParameters);
  EXPECT_EQ(UsageErrorOf([&] { CheckParameters(meta4, {0.5}); }),
            "FMeta4 takes 2 parameters (s and u), got 1; give s and u");
  const auto extra = [&] { CheckParameters(LookUpShape("robot"), {0.5}); };
  EXPECT_EQ(UsageErrorOf(extra), "FRobot takes no parameters, got 1");
  EXPECT_EQ(AskedFor(extra), Setting::kNone);
  const auto unbounded = [&] { DefaultBox(cr, {3.0}); };
  const std::string box_message = UsageErrorOf(unbounded);
  EXPECT_EQ(box_message.substr(box_message.size() - 12), "; give a box") << box_message;
  EXPECT_EQ(AskedFor(unbounded), Setting::kBox);
  for (const std::string& message : {UsageErrorOf(missing), box_message}) {
    EXPECT_EQ(message.find("--"), std::string::npos) << message;
    EXPECT_EQ(message.find("-p"), std::string::npos) << message;
  }
  // Names and paths from the caller are quoted, control characters escaped.
  EXPECT_EQ(UsageErrorOf([] { LookUpShape(std::string("robot\0xx", 8)); }),
            "unknown shape 'robot\\x00xx' (oct, robot, rob_let, nihon, cl, cn, cr, nl, nr, rl, "
            "meta4, or their export names)");
  EXPECT_EQ(UsageErrorOf([&] {
              MakeFieldSource(cr, {0.5}, "/no such/lib's.so");
            }).rfind("cannot load library '/no such/lib\\'s.so': ", 0),
            0u);
}

TEST(ToolkitBadInput, AFieldNaNEverywhereIsRefusedAndOneNaNInPartIsNot) {
  const NanBeyond everywhere(-INFINITY), half(0.0);
  const Box3 box = picture_test::UnitCube();
  mesh::MeshOptions mesh_options;
  mesh_options.resolution = 16;
  picture::RenderOptions render_options;
  render_options.width = render_options.height = 8;
  picture::SliceOptions slice;
  slice.width = slice.height = 8;
  const std::string in_box = "the field is NaN everywhere in the box";
  EXPECT_EQ(UsageErrorOf([&] { mesh::MeshZeroSet(everywhere, box, mesh_options); }), in_box);
  EXPECT_EQ(UsageErrorOf([&] { picture::Render(everywhere, box, render_options); }), in_box);
  EXPECT_EQ(UsageErrorOf([&] { picture::Slice(everywhere, box, slice); }),
            "the field is NaN everywhere on the plane");

  const NanScan scan = ScanForNan(half, box);
  EXPECT_EQ(scan.nan * 2, scan.points);
  EXPECT_TRUE(scan.Anywhere() && !scan.Everywhere());
  mesh::MeshStats stats;
  EXPECT_EQ(UsageErrorOf([&] { mesh::MeshZeroSet(half, box, mesh_options, &stats); }), "");
  EXPECT_GT(stats.triangles, 0u);
  const picture::SliceResult result = picture::Slice(half, box, slice);
  EXPECT_EQ(result.nan_values * 2, result.values);
}

}  // namespace
}  // namespace zembra::toolkit
