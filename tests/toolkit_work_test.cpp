// Long work under the caller's control: progress rises to the end,
// setting the cancellation flag stops meshing, rendering, slicing, the box
// searches and the file writers at the next piece with Cancelled, leaves no
// output file and an old file at the path untouched; a thread count past the
// CPUs the process may use is capped, and a thread that cannot be started
// leaves its items to the others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "process/process_limits.h"
#include "toolkit/core/error.h"
#include "toolkit/core/parallel.h"
#include "toolkit/core/work.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/field/solid_bounds.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/mesh_writers.h"
#include "toolkit/io/picture_writers.h"
#include "toolkit/job/mesh_job.h"
#include "toolkit/job/picture_jobs.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/picture/animation.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/picture/slice.h"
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

// A field around another that counts its rows of values, and its
// enclosures into a counter that may be shared between fields; given a
// flag, it sets it at its first enclosure.
class CountingField final : public FieldSource {
 public:
  CountingField(std::unique_ptr<FieldSource> inner, std::atomic<std::uint64_t>& enclosures,
                std::atomic<bool>* cancel_at_first_enclosure = nullptr)
      : inner_(std::move(inner)), enclosures_(enclosures), cancel_(cancel_at_first_enclosure) {}
  double Value(double x, double y, double z) const override { return inner_->Value(x, y, z); }
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    ++value_calls;
    inner_->Values(x, y, z, n, out);
  }
  bool HasEnclosures() const override { return inner_->HasEnclosures(); }
  Interval Enclose(const Interval& x, const Interval& y, const Interval& z) const override {
    ++enclosures_;
    if (cancel_ != nullptr) *cancel_ = true;
    return inner_->Enclose(x, y, z);
  }
  Dual ValueAndGradient(double x, double y, double z) const override {
    return inner_->ValueAndGradient(x, y, z);
  }

  mutable std::atomic<std::uint64_t> value_calls{0};

 private:
  std::unique_ptr<FieldSource> inner_;
  std::atomic<std::uint64_t>& enclosures_;
  std::atomic<bool>* cancel_;
};

// The slice evaluates its rows first and colours them afterwards: a flag set
// once every row has its values must still stop the colouring.
TEST(CancelledWork, TheSliceStopsAfterItsValuesToo) {
  const ShapeInfo& robot = LookUpShape("robot");
  std::atomic<std::uint64_t> enclosures{0};
  CountingField field(MakeBuiltinFieldSource(robot, {}), enclosures);
  picture::SliceOptions options;
  options.width = options.height = 64;
  options.threads = 1;
  std::atomic<bool> cancel{false};
  const WorkControl control{[&](double) {
                              if (field.value_calls == std::uint64_t(options.height)) cancel = true;
                            },
                            &cancel};
  EXPECT_THROW(picture::Slice(field, DefaultBox(robot, {}), options, control), Cancelled);
  EXPECT_TRUE(cancel) << "the flag was never set";
}

// A wide picture's row of tiles is long work: the flag set at the first
// enclosure of the culling stops it within a few tiles of that row.
TEST(CancelledWork, TheRenderStopsWithinARowOfTiles) {
  const ShapeInfo& robot = LookUpShape("robot");
  picture::RenderOptions options;
  options.width = 4000;
  options.height = 8;  // one row of tiles
  options.threads = 1;
  options.frame_solid = false;
  options.view = picture::ParseView("front");
  const Box3 box{{-0.6, -0.02, -0.6}, {0.6, 0.02, 0.6}};
  // The row's whole culling: the first report comes once it is done.
  std::atomic<std::uint64_t> whole_row{0};
  RunCancelledAtFirstReport([&](const WorkControl& work) {
    picture::Render(CountingField(MakeBuiltinFieldSource(robot, {}), whole_row), box, options,
                    work);
  });
  std::atomic<std::uint64_t> enclosures{0};
  std::atomic<bool> cancel{false};
  const CountingField field(MakeBuiltinFieldSource(robot, {}), enclosures, &cancel);
  EXPECT_THROW(picture::Render(field, box, options, {{}, &cancel}), Cancelled);
  EXPECT_LT(enclosures * 10, whole_row) << enclosures << " of " << whole_row;
}

// The box searches look at the flag as they go: one set before the call
// stops an animation before it has framed even its first frame, and the
// default boxes before they are found.
TEST(CancelledWork, TheBoxSearchesStopAtOnce) {
  const ShapeInfo& meta4 = LookUpShape("meta4");
  const std::vector<std::vector<double>> tour = picture::MorphTour(2, 12);
  const Box3 box = DefaultBox(meta4, tour[0]);
  std::atomic<std::uint64_t> enclosures{0};
  const picture::FieldMaker make = [&](const std::vector<double>& parameters) {
    return std::make_unique<CountingField>(MakeBuiltinFieldSource(meta4, parameters), enclosures);
  };
  // What framing one frame takes.
  std::atomic<std::uint64_t> one_frame{0};
  FramingBox(CountingField(MakeBuiltinFieldSource(meta4, tour[0]), one_frame), box);
  ASSERT_GT(one_frame, 0u);

  std::atomic<bool> cancel{true};
  const WorkControl control{{}, &cancel};
  picture::RenderOptions options;
  options.width = options.height = 16;
  options.threads = 1;
  EXPECT_THROW(picture::RenderFrames(make, box, tour, options, nullptr, control), Cancelled);
  EXPECT_LT(enclosures, one_frame);
  EXPECT_THROW(DefaultBox(meta4, tour[1], control), Cancelled);
  EXPECT_THROW(DefaultBoxOfAll(meta4, tour, 2, control), Cancelled);
}

// A made-up mesh large enough for many pieces of every format: its files
// run to megabytes.
mesh::TriangleMesh LargeMesh() {
  mesh::TriangleMesh mesh;
  const std::uint32_t vertices = 200'000;
  for (std::uint32_t i = 0; i < vertices; ++i) {
    mesh.vertices.push_back({std::sin(i * 0.37), std::cos(i * 0.11), i * 1e-5});
  }
  for (std::uint32_t i = 0; i < 2 * vertices; ++i) {
    mesh.triangles.push_back({i % vertices, (i * 7 + 1) % vertices, (i * 13 + 2) % vertices});
  }
  return mesh;
}

// Sets the flag when the first bytes arrive and counts those that come after.
class CancellingSink final : public ByteSink {
 public:
  void Write(const void*, std::size_t size) override {
    if (cancel) after_flag += size;
    cancel = true;
  }
  std::atomic<bool> cancel{false};
  std::size_t after_flag = 0;
};

TEST(CancelledWork, MeshWritersStopWithinAPiece) {
  const mesh::TriangleMesh mesh = LargeMesh();
  for (MeshFormat format : {MeshFormat::kStl, MeshFormat::kPly, MeshFormat::kObj}) {
    const std::size_t whole = EncodeMesh(mesh, format).size();
    CancellingSink sink;
    EXPECT_THROW(WriteMesh(mesh, format, sink, {{}, &sink.cancel}), Cancelled);
    // No more than about one more buffer of bytes (a megabyte) once the flag is set.
    EXPECT_LE(sink.after_flag, std::size_t(3) << 20) << int(format);
    EXPECT_GT(whole, std::size_t(6) << 20) << int(format);
  }
}

std::vector<picture::RgbaImage> Frames(int count, int width, int height) {
  std::vector<picture::RgbaImage> frames;
  for (int k = 0; k < count; ++k) {
    picture::RgbaImage& frame = frames.emplace_back(width, height);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
      frame.pixels[i] = {std::uint8_t(i * 7 + k), std::uint8_t(i / 3), std::uint8_t(k * 40), 255};
    }
  }
  return frames;
}

struct SaveJob {
  const char* name;
  const char* extension;
  std::function<void(const std::string& path, const WorkControl& work)> save;
};

void PrintTo(const SaveJob& job, std::ostream* out) { *out << job.name; }

class CancelledSave : public ::testing::TestWithParam<SaveJob> {};

// The flag set at the first progress report stops the save at its next
// piece (no report comes after it), with the old file at the path as it
// was and nothing beside it.
TEST_P(CancelledSave, KeepsTheOldFileAndLeavesNothingElse) {
  const fs::path folder = fs::temp_directory_path() /
                          ("zembra_save_test_" + std::to_string(getpid()) + GetParam().name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path target = folder / (std::string("out.") + GetParam().extension);
  std::ofstream(target) << "the old file";
  const std::vector<double> fractions = RunCancelledAtFirstReport(
      [&](const WorkControl& work) { GetParam().save(target.string(), work); });
  EXPECT_EQ(fractions.size(), 1u);
  std::ifstream old(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the old file");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    MeshesAndPictures, CancelledSave,
    ::testing::Values(SaveJob{"stl", "stl",
                              [](const std::string& path, const WorkControl& work) {
                                SaveMesh(LargeMesh(), path, work);
                              }},
                      SaveJob{"ply", "ply",
                              [](const std::string& path, const WorkControl& work) {
                                SaveMesh(LargeMesh(), path, work);
                              }},
                      SaveJob{"obj", "obj",
                              [](const std::string& path, const WorkControl& work) {
                                SaveMesh(LargeMesh(), path, work);
                              }},
                      SaveJob{"png", "png",
                              [](const std::string& path, const WorkControl& work) {
                                SavePng(Frames(1, 300, 200)[0], path, work);
                              }},
                      SaveJob{"gif", "gif",
                              [](const std::string& path, const WorkControl& work) {
                                SaveAnimation(Frames(4, 120, 90), 12, path, work);
                              }},
                      SaveJob{"apng", "png",
                              [](const std::string& path, const WorkControl& work) {
                                SaveAnimation(Frames(4, 120, 90), 12, path, work);
                              }}),
    [](const ::testing::TestParamInfo<SaveJob>& job) { return std::string(job.param.name); });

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

// A mesh job goes on reporting progress while the file's bytes are
// written, rather than sitting at 100 % from the end of the work: its
// output is a FIFO, read on a thread that counts the bytes, and the last
// report comes with bytes read (a pipe holds a few kilobytes, the files
// here holds megabytes; the writer blocks until they are read).
TEST(WorkProgress, AJobReportsWhileItsFileIsWritten) {
  const fs::path folder = fs::path(::testing::TempDir()) / "zembra_job_progress";
  fs::create_directories(folder);
  const std::string fifo = (folder / "out").string();
  const struct {
    const char* name;
    std::function<void(const WorkControl&)> run;
  } jobs[] = {
      {"mesh",
       [&](const WorkControl& work) {
         MeshRequest request;
         request.shape.name = "robot";
         request.resolution = 128;
         request.format = MeshFormat::kObj;
         request.output = fifo;
         MeshShape(request, work);
       }},
  };
  for (const auto& job : jobs) {
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<std::uint64_t> received{0};
    std::thread reader([&] {
      const int fd = open(fifo.c_str(), O_RDONLY);
      char buffer[4096];
      for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) received += n;
      if (fd >= 0) close(fd);
    });
    std::vector<std::uint64_t> received_at_report;
    const WorkControl control{[&](double) { received_at_report.push_back(received); }, nullptr};
    job.run(control);
    reader.join();
    ASSERT_FALSE(received_at_report.empty()) << job.name;
    EXPECT_GT(received_at_report.back(), 0u) << job.name << ": done before any byte was written";
    EXPECT_GT(received.load(), 1u << 20) << job.name;
  }
  fs::remove_all(folder);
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

// The loop over runs does every item exactly once, whatever the count's
// remainder over the runs, the run shape, the threads and the least run:
// an item lost or done twice at a run's end would show here.
TEST(ParallelLoop, RunsDoEveryItemOnce) {
  const struct {
    std::int64_t count;
    int threads;
    std::int64_t least;
  } cases[] = {{0, 4, 1},   {1, 4, 1},       {7, 15, 1},      {241, 15, 1},
               {241, 1, 1}, {100000, 7, 64}, {4097, 3, 4096}, {4096, 6, 4096}};
  for (const auto& c : cases) {
    for (const Runs shape : {Runs::kConsecutive, Runs::kDealt}) {
      SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads, least "
                                      << c.least << (shape == Runs::kDealt ? ", dealt" : ""));
      std::vector<std::atomic<int>> done(static_cast<std::size_t>(c.count));
      ParallelForRuns(
          c.count, c.threads,
          [&](std::int64_t item, int worker) {
            ASSERT_GE(worker, 0);
            ASSERT_LT(worker, std::max(c.threads, 1));
            ++done[static_cast<std::size_t>(item)];
          },
          shape, c.least);
      EXPECT_TRUE(std::all_of(done.begin(), done.end(), [](const auto& n) { return n == 1; }));
    }
  }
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
