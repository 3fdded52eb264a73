// Certified distance speed: queries per second for points within a few
// cells of Robot's surface and for points anywhere in its box, at the
// default tolerance (1e-9 of the box); the narrow band (half-width 3) of
// Robot and Oct at 256 and 512 voxels across beside the adaptive mesh at the
// same resolutions, on one thread and on all cores. Counters: points settled
// to the tolerance and the widest interval left by the work limit.
//
//   build/release/bench/zembra_distance_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "distance_points.h"
#include "toolkit/core/parallel.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/distance/narrow_band.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

// Args: near (1: within 3/256 of the box from the surface; 0: anywhere), threads (0: all cores).
void Queries(benchmark::State& state) {
  const ShapeInfo& shape = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(shape, {});
  distance::DistanceRequest request;
  request.field = field.get();
  request.region = DefaultBox(shape, {});
  const double reach = state.range(0) != 0 ? 3.0 * LongestSide(request.region) / 256 : 0.0;
  request.points = SeededPoints(*field, request.region, 256, reach, 20260213);
  request.threads = state.range(1) == 0 ? ResolveThreads(0) : static_cast<int>(state.range(1));
  distance::Distances result;
  for (auto _ : state) result = distance::ComputeDistances(request);
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(request.points.size()), benchmark::Counter::kIsRate);
  state.counters["threads"] = request.threads;
  state.counters["settled_%"] =
      100.0 * static_cast<double>(result.converged) / static_cast<double>(request.points.size());
  state.counters["widest"] = result.widest;
}

// The shapes the band and the mesh are measured on, by the first argument.
const ShapeInfo& BandShape(const benchmark::State& state) {
  return LookUpShape(state.range(0) == 0 ? "robot" : "oct");
}

// Args: shape (0: Robot, 1: Oct), resolution, threads (0: all cores).
void Band(benchmark::State& state) {
  const ShapeInfo& shape = BandShape(state);
  const auto field = MakeBuiltinFieldSource(shape, {});
  distance::NarrowBandRequest request;
  request.field = field.get();
  request.grid = distance::MakeSampleGrid(DefaultBox(shape, {}), static_cast<int>(state.range(1)));
  request.half_width = 3;
  request.threads = state.range(2) == 0 ? ResolveThreads(0) : static_cast<int>(state.range(2));
  distance::NarrowBand band;
  for (auto _ : state) band = distance::ComputeNarrowBand(request);
  state.counters["threads"] = request.threads;
  state.counters["band_points"] = static_cast<double>(band.band_points);
  state.counters["searched"] = static_cast<double>(band.searched);
  state.counters["settled_%"] = 100.0 * static_cast<double>(band.searched - band.work_limited) /
                                static_cast<double>(std::max<std::uint64_t>(1, band.searched));
  state.counters["widest_vox"] = band.widest / request.grid.spacing;
}

// The adaptive mesh the band is measured against. Args: as Band's.
void Mesh(benchmark::State& state) {
  const ShapeInfo& shape = BandShape(state);
  const auto field = MakeBuiltinFieldSource(shape, {});
  mesh::MeshOptions options;
  options.resolution = static_cast<int>(state.range(1));
  options.threads = state.range(2) == 0 ? ResolveThreads(0) : static_cast<int>(state.range(2));
  for (auto _ : state) {
    const mesh::TriangleMesh mesh = mesh::MeshZeroSet(*field, DefaultBox(shape, {}), options);
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
  state.counters["threads"] = options.threads;
}

void QueryVariants(benchmark::internal::Benchmark* benchmark) {
  for (int near : {1, 0}) {
    for (int threads : {1, 0}) benchmark->Args({near, threads});
  }
  benchmark->ArgNames({"near", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark->Iterations(1);
}

void GridVariants(benchmark::internal::Benchmark* benchmark) {
  for (int shape : {0, 1}) {
    for (int resolution : {256, 512}) {
      for (int threads : {1, 0}) benchmark->Args({shape, resolution, threads});
    }
  }
  benchmark->ArgNames({"shape", "resolution", "threads"})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark->Iterations(1);
}

BENCHMARK(Queries)->Apply(QueryVariants);
BENCHMARK(Band)->Apply(GridVariants);
BENCHMARK(Mesh)->Apply(GridVariants);

}  // namespace
}  // namespace zembra::toolkit

BENCHMARK_MAIN();
