// Meshing time and field evaluations for each model at 256, 512 and 1024
// cells along the longest side, on one thread and on all cores, beside the
// number of points a dense grid of the same resolution would evaluate; with
// the default pruning depth (blocks of 4 cells) and with a finer one
// (blocks of 2), which takes fewer evaluations but more time.
//
//   build/release/tools/zembra/zembra_mesh_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

void MeshModel(benchmark::State& state, const char* shape_name) {
  const ShapeInfo& shape = LookUpShape(shape_name);
  const auto field = MakeBuiltinFieldSource(shape, {});
  const Box3 box = DefaultBox(shape, {});
  mesh::MeshOptions options;
  options.resolution = static_cast<int>(state.range(0));
  options.threads = state.range(1) == 0 ? ResolveThreads(0) : static_cast<int>(state.range(1));
  options.prune_block = static_cast<int>(state.range(2));
  mesh::MeshStats stats;
  for (auto _ : state) {
    const mesh::TriangleMesh mesh = mesh::MeshZeroSet(*field, box, options, &stats);
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
  const double evaluations = static_cast<double>(stats.evaluations.Total());
  const double dense = static_cast<double>(stats.dense_grid_points);
  state.counters["threads"] = options.threads;
  state.counters["block"] = options.prune_block;
  state.counters["evaluations"] = evaluations;
  state.counters["dense_grid"] = dense;
  state.counters["share_%"] = 100.0 * evaluations / dense;
  state.counters["triangles"] = static_cast<double>(stats.triangles);
}

void Resolutions(benchmark::internal::Benchmark* benchmark) {
  for (int resolution : {256, 512, 1024}) {
    for (int threads : {1, 0}) benchmark->Args({resolution, threads, 4});  // 0: all cores
  }
  benchmark->Args({1024, 0, 2});
  benchmark->ArgNames({"cells", "threads", "block"})->Unit(benchmark::kMillisecond)->UseRealTime();
  // Other work on a shared machine only ever slows a run down: report the
  // fastest of three.
  benchmark->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
  benchmark->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK_CAPTURE(MeshModel, oct, "oct")->Apply(Resolutions);
BENCHMARK_CAPTURE(MeshModel, robot, "robot")->Apply(Resolutions);
BENCHMARK_CAPTURE(MeshModel, rob_let, "rob_let")->Apply(Resolutions);
BENCHMARK_CAPTURE(MeshModel, nihon, "nihon")->Apply(Resolutions);

}  // namespace
}  // namespace zembra::toolkit

BENCHMARK_MAIN();
