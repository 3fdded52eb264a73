// Long work under the caller's control: progress rises to the end,
// setting the cancellation flag stops meshing and rendering at the next
// piece with Cancelled and leaves no output file, and a thread count past
// the machine's is capped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "toolkit/core/error.h"
#include "toolkit/core/parallel.h"
#include "toolkit/core/work.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/mesh_writers.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

namespace fs = std::filesystem;

// Runs `work` with a control whose flag is set at the first progress report;
// returns every fraction reported.
std::vector<double> RunCancelledAtFirstReport(const std::function<void(const WorkControl&)>& work) {
  std::atomic<bool> cancel{false};
  std::vector<double> fractions;
  const WorkControl control{[&](double fraction) {
                              fractions.push_back(fraction);
                              cancel = true;
                            },
                            &cancel};
  EXPECT_THROW(work(control), Cancelled);
  return fractions;
}

struct Job {
  const char* name;
  std::function<void(const FieldSource&, const Box3&, const WorkControl&)> run;
};

class CancelledWork : public ::testing::TestWithParam<Job> {};

TEST_P(CancelledWork, StopsAtTheNextPieceAndLeavesNoFile) {
  const ShapeInfo& oct = LookUpShape("oct");
  const auto field = MakeBuiltinFieldSource(oct, {});
  const Box3 box = DefaultBox(oct, {});
  const fs::path folder = fs::temp_directory_path() /
                          ("zembra_work_test_" + std::to_string(getpid()) + GetParam().name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<double> fractions = RunCancelledAtFirstReport([&](const WorkControl& work) {
    AtomicOutputFile output((folder / "out.stl").string());
    GetParam().run(*field, box, work);
    output.Commit();
  });
  // Only the report that set the flag: every later piece saw it and stopped.
  ASSERT_EQ(fractions.size(), 1u);
  EXPECT_LT(fractions.front(), 0.05);
  EXPECT_TRUE(fs::is_empty(folder)) << "a file was left behind";
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    MeshAndRender, CancelledWork,
    ::testing::Values(Job{"mesh",
                          [](const FieldSource& field, const Box3& box, const WorkControl& work) {
                            mesh::MeshOptions options;
                            options.resolution = 512;
                            options.threads = 1;
                            mesh::MeshZeroSet(field, box, options, nullptr, work);
                          }},
                      Job{"render",
                          [](const FieldSource& field, const Box3& box, const WorkControl& work) {
                            picture::RenderOptions options;
                            options.width = options.height = 1000;
                            options.threads = 1;
                            picture::Render(field, box, options, work);
                          }}),
    [](const ::testing::TestParamInfo<Job>& job) { return std::string(job.param.name); });

TEST(WorkProgress, RisesToTheWholeWork) {
  const ShapeInfo& robot = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(robot, {});
  std::vector<double> fractions;
  const WorkControl control{[&](double fraction) { fractions.push_back(fraction); }, nullptr};
  mesh::MeshOptions options;
  options.resolution = 64;
  mesh::MeshZeroSet(*field, DefaultBox(robot, {}), options, nullptr, control);
  ASSERT_FALSE(fractions.empty());
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_EQ(fractions.back(), 1.0);
}

TEST(ThreadPolicy, ZeroMeansEveryCoreAndMoreThanTheCoresIsCapped) {
  EXPECT_EQ(ResolveThreads(0), AllCores());
  EXPECT_EQ(ResolveThreads(-3), AllCores());
  EXPECT_EQ(ResolveThreads(1), 1);
  EXPECT_EQ(ResolveThreads(2000), AllCores());
  EXPECT_EQ(ResolveThreads(INT32_MAX), AllCores());
}

// The memory check counts every thread's scratch, after the cap: asking for
// millions of threads is no more refused than asking for the cores.
TEST(ThreadPolicy, TheMemoryCheckCountsCappedThreads) {
  const Box3 box{{-1, -1, -1}, {1, 1, 1}};
  mesh::MeshOptions options;
  options.resolution = 256;
  options.threads = INT32_MAX;
  EXPECT_NO_THROW(mesh::CheckMeshMemory(box, options));
}

}  // namespace
}  // namespace zembra::toolkit
