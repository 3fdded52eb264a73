// Bad input the toolkit itself refuses, whichever front end passes it on:
// boxes whose size, cells or rays cannot be computed in doubles, and fields
// that are NaN everywhere. Each is one UsageError, never a hang, an empty
// result or undefined behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "picture_test_fields.h"
#include "toolkit/core/error.h"
#include "toolkit/field/nan_scan.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/picture/slice.h"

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

struct Attempt {
  const char* what;
  Box3 box;
  const char* mesh_error;    // empty when meshing may go ahead
  const char* render_error;  // empty when rendering may go ahead
};

TEST(ToolkitBadInput, BoxesBeyondDoublesAreRefusedByEveryKindOfWork) {
  const Attempt attempts[] = {
      {"a size that overflows",
       {{-1e308, -1, -1}, {1e308, 1, 1}},
       "is not finite",
       "is not finite"},
      {"a diagonal that overflows", {{-1e154, -1, -1}, {1e154, 1, 1}}, "", "rays' span"},
      {"cells below the precision at its place",
       {{1e10, 0, 0}, {1e10 + 1e-5, 1e-5, 1e-5}},
       "below the coordinates' precision",
       "below the precision"},
      {"denormal sides", {{0, 0, 0}, {1e-320, 1e-320, 1e-320}}, "", "below the precision"},
  };
  const picture_test::BallField ball(0.5);
  for (const Attempt& a : attempts) {
    mesh::MeshOptions mesh_options;
    mesh_options.resolution = 64;
    const std::string mesh_error =
        UsageErrorOf([&] { mesh::CheckMeshMemory(a.box, mesh_options); });
    EXPECT_NE(mesh_error.find(a.mesh_error), std::string::npos) << a.what << ": " << mesh_error;
    EXPECT_EQ(mesh_error.empty(), std::string(a.mesh_error).empty()) << a.what;
    picture::RenderOptions render_options;
    render_options.width = render_options.height = 8;
    const std::string render_error =
        UsageErrorOf([&] { picture::Render(ball, a.box, render_options); });
    EXPECT_NE(render_error.find(a.render_error), std::string::npos)
        << a.what << ": " << render_error;
    EXPECT_FALSE(render_error.empty()) << a.what;
  }
  picture::SliceOptions slice;
  slice.width = slice.height = 8;
  EXPECT_NE(UsageErrorOf([&] { picture::Slice(ball, attempts[0].box, slice); }), "");
  slice.at = INFINITY;
  EXPECT_NE(UsageErrorOf([&] { picture::Slice(ball, picture_test::UnitCube(), slice); }), "");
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
