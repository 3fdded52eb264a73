// The distance jobs as every front end calls them: each bad option is one
// UsageError before any work and before any file appears (a band too large
// for the memory among them, refused before its leaves are allocated), a
// point that is not finite gives NaN, a cancelled job leaves what was at
// its output untouched, and the job's band is the toolkit's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolkit/core/error.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/io/vdb_writer.h"
#include "toolkit/job/distance_jobs.h"

namespace zembra::toolkit {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test an empty folder of its own. SetUp creates it under the system's
// temporary directory with the process id in its name, so test processes running at once do not
// share it, and TearDown deletes it with all it holds. The tests build a request, run it through
// the job calls and then inspect the result, the error or the folder. Those that look for stray
// files depend on the folder starting empty.
class DistanceJob : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zembra_distance_job_" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

// The valid request the level-set tests start from. It sets a resolution and no voxel size, and as
// the two exclude each other, a test that wants a voxel size must reset the resolution first.
LevelSetRequest SmallRobot() {
  LevelSetRequest request;
  request.shape.name = "robot";
  request.resolution = 24;
  request.half_width = 2;
  request.threads = 2;
  return request;
}

// The message a bad request gives, or "" when it runs.
template <class Request, class Call>
std::string MessageOf(const Request& request, Call call) {
  try {
    // Only a UsageError becomes a message; an exception of an unrelated type passes through and
    // fails the test.
    call(request);
  } catch (const UsageError& error) {
    return error.what();
  }
  return "";
}

TEST_F(DistanceJob, EveryBadOptionIsRefusedBeforeAnyFile) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(LevelSetRequest&);
    const char* message;  // a part of it
  };
  // Each case breaks one rule and leaves the rest of the request valid, so the message can be
  // traced to that rule. The voxel cases clear the resolution in the same statement, or they would
  // meet the "not both" refusal instead.
  const Case cases[] = {
      {"voxel 0", [](LevelSetRequest& r) { r.resolution.reset(), r.voxel = 0.0; },
       "voxel size must be a positive finite number, got 0"},
      {"voxel -0.1", [](LevelSetRequest& r) { r.resolution.reset(), r.voxel = -0.1; },
       "voxel size must be a positive finite number"},
      {"voxel NaN", [](LevelSetRequest& r) { r.resolution.reset(), r.voxel = NAN; },
       "voxel size must be a positive finite number"},
      {"voxel ∞", [](LevelSetRequest& r) { r.resolution.reset(), r.voxel = INFINITY; },
       "voxel size must be a positive finite number"},
      {"voxel too small", [](LevelSetRequest& r) { r.resolution.reset(), r.voxel = 1e-9; },
       "is too small for the box"},
      {"voxel and resolution", [](LevelSetRequest& r) { r.voxel = 0.01; },
       "give a voxel size or a resolution, not both"},
      {"resolution 0", [](LevelSetRequest& r) { r.resolution = 0; }, "resolution must be from 1"},
      {"half-width 0", [](LevelSetRequest& r) { r.half_width = 0; },
       "band half-width must be from 1 to 64 voxels, got 0"},
      {"half-width 65", [](LevelSetRequest& r) { r.half_width = 65; }, "got 65"},
      {"tolerance -1", [](LevelSetRequest& r) { r.tolerance = -1.0; },
       "tolerance must be a positive finite distance"},
      {"tolerance NaN", [](LevelSetRequest& r) { r.tolerance = NAN; },
       "tolerance must be a positive finite distance"},
      {"threads -1", [](LevelSetRequest& r) { r.threads = -1; }, "threads must be 0"},
      {"unknown shape", [](LevelSetRequest& r) { r.shape.name = "teapot"; }, "teapot"},
      {"reversed box",
       [](LevelSetRequest& r) {
         // Only x is reversed, its minimum 1 lying above its maximum 0; y and z still run from 0
         // to 1.
         r.shape.box = Box3{{1, 0, 0}, {0, 1, 1}};
       },
       "box"},
      {"values only", [](LevelSetRequest& r) { r.shape.library = ZEMBRA_LIBRARY_PATH; },
       "a loaded library gives values only"},
      // 9,600 voxels a side: some 150 GB of leaves, refused before they are allocated.
      {"memory", [](LevelSetRequest& r) { r.resolution = 9600; }, "would need about"},
      {"too many leaves", [](LevelSetRequest& r) { r.resolution = 1 << 20; }, "would need about"},
      // (assign: GCC 12 warns, wrongly, of an overlap in a one-letter string assignment)
      {"standard output", [](LevelSetRequest& r) { r.output.assign(1, '-'); }, "standard output"},
  };
  for (const Case& c : cases) {
    // A fresh request for each case, so that no change carries over to the next.
    LevelSetRequest request = SmallRobot();
    // Set before the change is applied, so that the standard output case can replace it. For the
    // others it points into the watched folder, where a file created too early would show.
    request.output = Path("band.vdb");
    c.change(request);
    const std::string message =
        MessageOf(request, [](const LevelSetRequest& r) { MakeLevelSet(r); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    // Checked inside the loop, so the first case reported is the one that left a file.
    EXPECT_TRUE(fs::is_empty(folder_)) << c.what;
  }
}

TEST_F(DistanceJob, AnUnwritableOutputFailsBeforeTheWork) {
  LevelSetRequest request = SmallRobot();
  request.resolution = 4000;  // minutes of work, were it started
  // The subfolder is never created, so no file can be opened at this path.
  request.output = Path("missing/band.vdb");
  EXPECT_THROW(MakeLevelSet(request), UsageError);
}

TEST_F(DistanceJob, TheBandIsTheToolkitsOwnAndItsFileIsWritten) {
  LevelSetRequest request = SmallRobot();
  // OpenVDB writes on TBB's threads, which Debian builds without
  // ThreadSanitizer's instrumentation (every TBB steal looks like a race):
  // under it the band is checked without its file.
#if !defined(__SANITIZE_THREAD__)
  if (VdbWriterAvailable()) request.output = Path("robot.vdb");
#endif
  const LevelSetResult result = MakeLevelSet(request);

  const auto field = MakeBuiltinFieldSource(LookUpShape("robot"), {});
  distance::NarrowBandRequest direct;
  direct.field = field.get();
  // The grid is built from the box the job reports, so both bands sample the same points. The 24
  // here and the half-width of 2 below repeat SmallRobot's values and must change with them.
  direct.grid = distance::MakeSampleGrid(result.box, 24);
  direct.half_width = 2;
  const distance::NarrowBand band = distance::ComputeNarrowBand(direct);
  // Leaf slots are compared first: once they agree, the same index in both value arrays belongs to
  // the same voxel.
  EXPECT_EQ(result.band.leaf_slot, band.leaf_slot);
  // An assertion that ends the test, since the loop below indexes both arrays by one size.
  ASSERT_EQ(result.band.values.size(), band.values.size());
  for (std::size_t i = 0; i < band.values.size(); ++i) {
    // Exact equality, with no tolerance: the job must add no rounding or processing of its own.
    ASSERT_EQ(result.band.values[i], band.values[i]) << i;
  }
  EXPECT_GT(result.band.band_points, 0u);
  const std::string summary = LevelSetSummary(result);
  EXPECT_NE(summary.find("FRobot: narrow band of 2 voxels either side"), std::string::npos)
      << summary;
  if (!request.output.empty()) {
    EXPECT_GT(fs::file_size(Path("robot.vdb")), 1000u);
  }
}

TEST_F(DistanceJob, AVoxelGivesCubicVoxelsOfThatSideCentredOnTheBox) {
  LevelSetRequest request = SmallRobot();
  request.resolution.reset();
  request.voxel = 0.3;
  const Box3 box{{-1, -0.5, 0}, {1, 0.5, 0.25}};
  const distance::SampleGrid grid = LevelSetGrid(request, box);
  EXPECT_EQ(grid.spacing, 0.3);
  // The sides 2, 1 and 0.25 take 6.67, 3.33 and 0.83 voxels of 0.3, rounded up to 7, 4 and 1.
  // Points number one more than voxels along each axis, hence 8, 5 and 2.
  EXPECT_EQ(grid.counts, (std::array<std::int64_t, 3>{8, 5, 2}));
  for (int a = 0; a < 3; ++a) {
    const Box3 bounds = grid.Bounds();
    EXPECT_LE(bounds.min[a], box.min[a]) << a;
    EXPECT_GE(bounds.max[a], box.max[a]) << a;
    // Equal sums of minimum and maximum mean equal centres, so the excess from rounding up is
    // shared by both ends. Along x, 7 voxels span 2.1 against a side of 2, leaving 0.05 at each
    // end.
    EXPECT_NEAR(bounds.min[a] + bounds.max[a], box.min[a] + box.max[a], 1e-15) << a;
  }
}

TEST_F(DistanceJob, ACancelledJobLeavesTheOldFile) {
  if (!VdbWriterAvailable()) GTEST_SKIP() << "no OpenVDB in this build";
  const std::string path = Path("old.vdb");
  // The temporary stream closes at the end of this statement, so the old content is in the file
  // before the job starts.
  std::ofstream(path) << "old";
  // Atomic because the progress callback sets it while the job's threads may be reading it. It is
  // declared before the work control, which keeps a pointer to it.
  std::atomic<bool> cancel{false};
  WorkControl work;
  work.cancel = &cancel;
  work.progress = [&cancel](double fraction) {
    // Waiting until a fifth of the work is reported makes the cancellation arrive midway, not
    // before the job has begun.
    if (fraction > 0.2) cancel = true;
  };
  LevelSetRequest request = SmallRobot();
  request.resolution = 64;
  request.output = path;
  EXPECT_THROW(MakeLevelSet(request, work), Cancelled);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
}

TEST_F(DistanceJob, PointsThatAreNotFiniteGiveNanAndTheRestTheirDistance) {
  PointDistanceRequest request;
  request.shape.name = "oct";
  // NaN and both infinities, each on a different axis, so a check of one coordinate or one kind
  // alone would not pass. The finite point comes last to show that its bad neighbours do not spoil
  // it.
  request.points = {{NAN, 0, 0}, {0, INFINITY, 0}, {0, 0, -INFINITY}, {0.3, 0.1, 0.2}};
  request.threads = 2;
  const PointDistanceResult result = MeasureDistances(request);
  const auto& points = result.distances.points;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isnan(points[i].lower) && std::isnan(points[i].upper)) << i;
    EXPECT_TRUE(std::isnan(points[i].Signed())) << i;
    EXPECT_EQ(points[i].status, distance::DistanceStatus::kNotANumber) << i;
  }
  EXPECT_TRUE(std::isfinite(points[3].upper));
  EXPECT_LE(points[3].lower, points[3].upper);
  // The total must agree with the three statuses checked one by one above.
  EXPECT_EQ(result.distances.not_a_number, 3u);
}

TEST_F(DistanceJob, PointRequestsCheckTheirOptions) {
  struct Case {
    void (*change)(PointDistanceRequest&);
    const char* message;
  };
  const Case cases[] = {
      {[](PointDistanceRequest& r) { r.tolerance = 0.0; }, "tolerance must be a positive"},
      {[](PointDistanceRequest& r) { r.cap = 0.0; }, "distance cap must be a positive"},
      {[](PointDistanceRequest& r) { r.cap = NAN; }, "distance cap must be a positive"},
      {[](PointDistanceRequest& r) { r.work_limit = 0; }, "work limit must be at least 1"},
      {[](PointDistanceRequest& r) { r.threads = -2; }, "threads must be 0"},
  };
  for (const Case& c : cases) {
    PointDistanceRequest request;
    request.shape.name = "oct";
    // One ordinary finite point, so that the changed option is all there is to refuse.
    request.points = {{0.3, 0.1, 0.2}};
    c.change(request);
    const std::string message =
        MessageOf(request, [](const PointDistanceRequest& r) { MeasureDistances(r); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.message << ": " << message;
  }
}

// A capped point far from the surface is only shown to be beyond the cap;
// its level-set value is the cap, with the point's sign.
TEST_F(DistanceJob, ACapClampsFarPointsToIt) {
  // The request holds one point, the origin, which lies farther than the cap of 0.01 from the
  // surface.
  PointDistanceRequest request;
  request.shape.name = "oct";
  request.points = {{0.0, 0.0, 0.0}};
  request.cap = 0.01;
  const PointDistanceResult result = MeasureDistances(request);
  const distance::CertifiedDistance& found = result.distances.points[0];
  EXPECT_EQ(found.status, distance::DistanceStatus::kBeyondCap);
  // The magnitude is compared, so the test does not depend on which side of the surface the origin
  // lies. Equality is exact because the cap itself is returned, not a measured distance near it.
  EXPECT_EQ(std::fabs(distance::CappedSignedDistance(found, 0.01)), 0.01);
}

}  // namespace
}  // namespace zembra::toolkit
