// How fast the exports are, and how close to the square roots they must
// compute: for each export, ns per point for the scalar export called
// through dlopen as a host calls it, for the batch library on one thread per
// instruction set, and for the grid sampler on one thread and on every core.
// The same run measures one square root, scalar and per vector lane, and the
// table at the end gives each cost as a ratio to its square-root bound.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "process/process_limits.h"
#include "sqrt_count.h"
#include "sqrt_throughput.h"
#include "zembra.h"
#include "zembra/batch.h"

namespace zembra::bench {
namespace {

struct ExportCase {
  const char* name;
  int id;
  double parameters[2];  // off the shortcut values: every model the blend names runs
};

const ExportCase kExports[] = {
    {"FOct", ZEMBRA_EXPORT_FOCT, {0, 0}},           {"FRobot", ZEMBRA_EXPORT_FROBOT, {0, 0}},
    {"FRob_let", ZEMBRA_EXPORT_FROB_LET, {0, 0}},   {"FNihon", ZEMBRA_EXPORT_FNIHON, {0, 0}},
    {"FMeta2CR", ZEMBRA_EXPORT_FMETA2CR, {0.5, 0}}, {"FMeta2RL", ZEMBRA_EXPORT_FMETA2RL, {0.5, 0}},
    {"FMeta2NL", ZEMBRA_EXPORT_FMETA2NL, {0.5, 0}}, {"FMeta2CN", ZEMBRA_EXPORT_FMETA2CN, {0.5, 0}},
    {"FMeta2NR", ZEMBRA_EXPORT_FMETA2NR, {0.5, 0}}, {"FMeta2CL", ZEMBRA_EXPORT_FMETA2CL, {0.5, 0}},
    {"FMeta4", ZEMBRA_EXPORT_FMETA4, {0.3, 0.6}},
};

// Square roots per evaluation, counted by hand from the models' definitions:
// one per R-function, five per box, and the explicit roots (Oct: two tori and
// six arc tori; Robot: the hands' shared axis distance).
constexpr long kOct = 42 + 8, kRobot = 74 + 1, kRobLet = 38, kNihon = 8 * 5 + 7;

long HandCount(int id) {
  switch (id) {
    case ZEMBRA_EXPORT_FOCT:
      return kOct;
    case ZEMBRA_EXPORT_FROBOT:
      return kRobot;
    case ZEMBRA_EXPORT_FROB_LET:
      return kRobLet;
    case ZEMBRA_EXPORT_FNIHON:
      return kNihon;
    case ZEMBRA_EXPORT_FMETA2CR:
      return kOct + kRobot;
    case ZEMBRA_EXPORT_FMETA2RL:
      return kRobot + kRobLet;
    case ZEMBRA_EXPORT_FMETA2NL:
      return kNihon + kRobLet;
    case ZEMBRA_EXPORT_FMETA2CN:
      return kOct + kNihon;
    case ZEMBRA_EXPORT_FMETA2NR:
      return kNihon + kRobot;
    case ZEMBRA_EXPORT_FMETA2CL:
      return kOct + kRobLet;
    case ZEMBRA_EXPORT_FMETA4:
      return kOct + kRobot + kRobLet + kNihon;
    default:
      return 0;
  }
}

// The same count from the generic code itself, for the parameters benchmarked.
long CountedSquareRoots(const ExportCase& e) {
  using C = CountingValue;
  const double t = e.parameters[0], s = e.parameters[0], u = e.parameters[1];
  switch (e.id) {
    case ZEMBRA_EXPORT_FOCT:
      return CountSquareRoots([](C x, C y, C z) { return OctField(x, y, z); });
    case ZEMBRA_EXPORT_FROBOT:
      return CountSquareRoots([](C x, C y, C z) { return RobotField(x, y, z); });
    case ZEMBRA_EXPORT_FROB_LET:
      return CountSquareRoots([](C x, C y, C z) { return RobLetField(x, y, z); });
    case ZEMBRA_EXPORT_FNIHON:
      return CountSquareRoots([](C x, C y, C z) { return NihonField(x, y, z); });
    case ZEMBRA_EXPORT_FMETA2CR:
      return CountSquareRoots([t](C x, C y, C z) { return MorphCR(x, y, z, t); });
    case ZEMBRA_EXPORT_FMETA2RL:
      return CountSquareRoots([t](C x, C y, C z) { return MorphRL(x, y, z, t); });
    case ZEMBRA_EXPORT_FMETA2NL:
      return CountSquareRoots([t](C x, C y, C z) { return MorphNL(x, y, z, t); });
    case ZEMBRA_EXPORT_FMETA2CN:
      return CountSquareRoots([t](C x, C y, C z) { return MorphCN(x, y, z, t); });
    case ZEMBRA_EXPORT_FMETA2NR:
      return CountSquareRoots([t](C x, C y, C z) { return MorphNR(x, y, z, t); });
    case ZEMBRA_EXPORT_FMETA2CL:
      return CountSquareRoots([t](C x, C y, C z) { return MorphCL(x, y, z, t); });
    case ZEMBRA_EXPORT_FMETA4:
      return CountSquareRoots([s, u](C x, C y, C z) { return Meta4Field(x, y, z, s, u); });
    default:
      return 0;
  }
}

constexpr std::size_t kPoints = 4096;  // per batch call: stays in L1 and L2
// The grid sampler's nx = ny = nz: 2M points, enough blocks per thread that
// waking the team and the last block's wait stay small beside the work.
constexpr std::size_t kGridSide = 128;

struct PointArrays {
  std::vector<double> x, y, z;
  std::vector<Point3> points;
};

const PointArrays& SamplePoints() {
  static const PointArrays arrays = [] {
    PointArrays a;
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> coordinate(-1.1, 1.1);
    for (std::size_t i = 0; i < kPoints; ++i) {
      const double x = coordinate(random), y = coordinate(random), z = coordinate(random);
      a.x.push_back(x);
      a.y.push_back(y);
      a.z.push_back(z);
      a.points.push_back({x, y, z});
    }
    return a;
  }();
  return arrays;
}

void* LoadedLibrary() {
  static void* library = [] {
    void* handle = dlopen(ZEMBRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "cannot load %s: %s\n", ZEMBRA_LIBRARY_PATH, dlerror());
      std::exit(1);
    }
    return handle;
  }();
  return library;
}

void ScalarExport(benchmark::State& state, const ExportCase* e) {
  const auto function = reinterpret_cast<ZembraFieldFunction>(dlsym(LoadedLibrary(), e->name));
  const PointArrays& a = SamplePoints();
  HostShapeRecord record{};
  record.parameters = e->parameters;
  for (auto _ : state) {
    for (const Point3& point : a.points) benchmark::DoNotOptimize(function(&record, &point));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

void Batch(benchmark::State& state, const ExportCase* e, int isa) {
  zembra_batch_force_isa(isa);
  const PointArrays& a = SamplePoints();
  std::vector<double> out(kPoints);
  for (auto _ : state) {
    zembra_batch_evaluate(e->id, e->parameters, 2, kPoints, a.x.data(), a.y.data(), a.z.data(),
                          out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  zembra_batch_force_isa(ZEMBRA_ISA_AUTO);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

void Grid(benchmark::State& state, const ExportCase* e, int threads) {
  const double box_min[3] = {-1.1, -1.1, -1.1}, box_max[3] = {1.1, 1.1, 1.1};
  const std::size_t total = kGridSide * kGridSide * kGridSide;
  std::vector<double> out(total);
  for (auto _ : state) {
    zembra_batch_sample_grid(e->id, e->parameters, 2, box_min, box_max, kGridSide, kGridSide,
                             kGridSide, threads, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

using SqrtArray = void (*)(const double*, double*, std::size_t);

void SquareRoots(benchmark::State& state, SqrtArray sqrt_array) {
  std::vector<double> in(kPoints), out(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) in[i] = 0.5 + static_cast<double>(i);
  for (auto _ : state) {
    sqrt_array(in.data(), out.data(), kPoints);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPoints));
}

struct IsaCase {
  int isa;
  SqrtArray sqrt_array;
};

const IsaCase kIsas[] = {
#if defined(ZEMBRA_BENCH_X86)
    {ZEMBRA_ISA_SSE2, SqrtArraySse2},
    {ZEMBRA_ISA_AVX2, SqrtArrayAvx2},
    {ZEMBRA_ISA_AVX512, SqrtArrayAvx512},
#endif
};

int CoreCount() { return process::UsableCpus(); }  // the grid's threads for threads = 0

// Keeps each benchmark's ns per point (from items per second; the fastest
// repetition), and prints as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions, the fastest stands for the benchmark: on a shared
      // machine the others are slowed by whatever else runs.
      if (run.run_type == Run::RT_Aggregate) continue;
      const auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end() && rate->second.value > 0) {
        std::string name = run.run_name.str();
        const std::string suffix = "/real_time";
        if (name.size() > suffix.size() && name.ends_with(suffix))
          name.resize(name.size() - suffix.size());
        const double ns = 1e9 / rate->second.value;
        const auto seen = ns_per_item.find(name);
        if (seen == ns_per_item.end() || ns < seen->second) ns_per_item[name] = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns_per_item;
};

std::string ModelName() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

void PrintTable(const std::map<std::string, double>& ns) {
  const int cores = CoreCount();
  auto at = [&](const std::string& name) {
    const auto found = ns.find(name);
    return found == ns.end() ? 0.0 : found->second;
  };
  const double scalar_sqrt = at("sqrt/scalar");
  double load[1] = {0.0};
  getloadavg(load, 1);  // other work on the machine slows the all-cores grid first
  std::printf("\nMachine: %s, %d CPUs for this process; load average %.2f at the end\n",
              ModelName().c_str(), cores, load[0]);
  std::printf("One square root: scalar %.3f ns", scalar_sqrt);
  std::vector<const IsaCase*> isas;
  for (const IsaCase& isa : kIsas) {
    if (!zembra_batch_isa_supported(isa.isa)) continue;
    isas.push_back(&isa);
    std::printf(", %s %.3f ns per lane", zembra_batch_isa_name(isa.isa),
                at(std::string("sqrt/") + zembra_batch_isa_name(isa.isa)));
  }
  std::printf(
      "\n\nns per point, and in brackets the ratio to the square-root bound "
      "(square roots per point x one square root's cost):\n\n");
  std::printf("| export | roots | scalar export |");
  for (const IsaCase* isa : isas) std::printf(" batch %s |", zembra_batch_isa_name(isa->isa));
  std::printf(" grid, 1 thread | grid, %d threads | speed-up (÷ cores) |\n|---|---|---|", cores);
  for (std::size_t i = 0; i < isas.size(); ++i) std::printf("---|");
  std::printf("---|---|---|\n");
  for (const ExportCase& e : kExports) {
    const long roots = CountedSquareRoots(e);
    if (roots != HandCount(e.id)) {
      std::printf("(%s: the code computes %ld square roots, the hand count is %ld)\n", e.name,
                  roots, HandCount(e.id));
    }
    const double scalar = at(std::string("scalar/") + e.name);
    if (scalar == 0.0) continue;  // filtered out of this run
    std::printf("| %s | %ld | %.1f (%.2f) |", e.name, roots, scalar,
                scalar / (static_cast<double>(roots) * scalar_sqrt));
    for (const IsaCase* isa : isas) {
      const std::string isa_name = zembra_batch_isa_name(isa->isa);
      const double batch = at("batch/" + isa_name + "/" + e.name);
      const double lane_sqrt = at("sqrt/" + isa_name);
      std::printf(" %.2f (%.2f) |", batch, batch / (static_cast<double>(roots) * lane_sqrt));
    }
    const double one = at(std::string("grid/1/") + e.name);
    const double all = at(std::string("grid/all/") + e.name);
    std::printf(" %.2f | %.3f | %.1f (%.2f) |\n", one, all, one / all, one / all / cores);
  }
}

void RegisterAll() {
  benchmark::RegisterBenchmark("sqrt/scalar", SquareRoots, SqrtArrayScalar);
  for (const IsaCase& isa : kIsas) {
    if (!zembra_batch_isa_supported(isa.isa)) continue;
    benchmark::RegisterBenchmark((std::string("sqrt/") + zembra_batch_isa_name(isa.isa)).c_str(),
                                 SquareRoots, isa.sqrt_array);
  }
  for (const ExportCase& e : kExports) {
    benchmark::RegisterBenchmark((std::string("scalar/") + e.name).c_str(), ScalarExport, &e);
    for (int isa = ZEMBRA_ISA_PORTABLE; isa <= ZEMBRA_ISA_AVX512; ++isa) {
      if (!zembra_batch_isa_supported(isa)) continue;
      benchmark::RegisterBenchmark(
          (std::string("batch/") + zembra_batch_isa_name(isa) + "/" + e.name).c_str(), Batch, &e,
          isa);
    }
    benchmark::RegisterBenchmark((std::string("grid/1/") + e.name).c_str(), Grid, &e, 1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("grid/all/") + e.name).c_str(), Grid, &e, 0)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace zembra::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zembra::bench::RegisterAll();
  zembra::bench::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  zembra::bench::PrintTable(reporter.ns_per_item);
  benchmark::Shutdown();
  return 0;
}
