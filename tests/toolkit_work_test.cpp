// Long work under the caller's control: progress rises to the end,
// setting the cancellation flag stops meshing and rendering at the next
// piece with Cancelled and leaves no output file; a thread count past the
// CPUs the process may use is capped, and a thread that cannot be started
// leaves its items to the others.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "process/process_limits.h"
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

TEST(ThreadPolicy, ZeroMeansEveryUsableCpuAndMoreThanThoseIsCapped) {
  const int cpus = process::UsableCpus();
  EXPECT_EQ(ResolveThreads(0), cpus);
  EXPECT_EQ(ResolveThreads(-3), cpus);
  EXPECT_EQ(ResolveThreads(1), 1);
  EXPECT_EQ(ResolveThreads(2000), cpus);
  EXPECT_EQ(ResolveThreads(INT32_MAX), cpus);
}

// A process held to some CPUs (taskset -c, a cpuset) runs on them alone:
// threads = 0 takes those, and more are capped at them.
TEST(ThreadPolicy, FollowsTheAffinityMask) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &own)) allowed.push_back(cpu);
  }
  const int quota = process::CgroupCpuQuota();
  for (const int held : {1, 2}) {
    if (held > static_cast<int>(allowed.size())) continue;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < held; ++i) CPU_SET(allowed[static_cast<std::size_t>(i)], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    const int expected = quota > 0 ? std::min(held, quota) : held;
    EXPECT_EQ(ResolveThreads(0), expected) << held << " CPUs";
    EXPECT_EQ(ResolveThreads(64), expected) << held << " CPUs";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
}

// Under a limit on threads that none may start (RLIMIT_NPROC, which holds
// any user but root), the calling thread does every item, where the loop
// used to throw, or end the process (std::terminate) once a thread had
// started.
TEST(ParallelLoop, AThreadThatCannotStartLeavesItsItemsToTheOthers) {
  constexpr int kItems = 1000;
  std::vector<std::atomic<int>> done(kItems);
  const pid_t child = fork();
  if (child == 0) {
    if (getuid() == 0 && setuid(65534) != 0) _exit(4);
    rlimit limit{};
    getrlimit(RLIMIT_NPROC, &limit);
    limit.rlim_cur = 1;  // this process alone
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(3);
    try {
      ParallelFor(kItems, 0,
                  [&](std::int64_t item, int) { ++done[static_cast<std::size_t>(item)]; });
    } catch (...) {
      _exit(2);
    }
    for (const std::atomic<int>& count : done) {
      if (count != 1) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "root cannot become user 65534 here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: an item was done other than once, 2: the loop threw";
}

// The memory check counts every thread's scratch, after the cap: asking for
// millions of threads is no more refused than asking for the cores.
TEST(ThreadPolicy, TheMemoryCheckCountsCappedThreads) {
  const Box3 box{{-1, -1, -1}, {1, 1, 1}};
  mesh::MeshOptions options;
  options.resolution = 256;
  options.threads = INT32_MAX;
  EXPECT_NO_THROW(mesh::CheckMeshOptions(box, options));
}

}  // namespace
}  // namespace zembra::toolkit
