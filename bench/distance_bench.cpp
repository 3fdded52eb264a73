// Certified distance speed: queries per second for points within a few
// cells of Robot's surface and for points anywhere in its box, at the
// default tolerance (1e-9 of the box); the narrow band (half-width 3) at 256
// and 512 voxels across beside the adaptive mesh at the same resolutions,
// on one thread and on all cores. Counters: points settled to the tolerance
// and the widest interval left by the work limit.
//
//   build/release/bench/zembra_distance_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "toolkit/core/inside.h"
#include "toolkit/core/parallel.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/distance/narrow_band.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

// Seeded points: uniform in the box, or within `reach` of zero-set points
// found between random inside and outside points.
std::vector<Vec3> Points(const FieldSource& field, const Box3& box, int count, double reach) {
  std::mt19937_64 random(20260213);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto uniform = [&] {
    return Vec3{box.min[0] + box.Side(0) * unit(random), box.min[1] + box.Side(1) * unit(random),
                box.min[2] + box.Side(2) * unit(random)};
  };
  std::vector<Vec3> points;
  if (reach <= 0.0) {
    for (int n = 0; n < count; ++n) points.push_back(uniform());
    return points;
  }
  while (static_cast<int>(points.size()) < count) {
    Vec3 inside = uniform(), outside = uniform();
    if (IsInside(field.Value(inside.x, inside.y, inside.z)) ==
        IsInside(field.Value(outside.x, outside.y, outside.z))) {
      continue;
    }
    if (!IsInside(field.Value(inside.x, inside.y, inside.z))) std::swap(inside, outside);
    for (int step = 0; step < 60; ++step) {
      const Vec3 middle = (inside + outside) * 0.5;
      (IsInside(field.Value(middle.x, middle.y, middle.z)) ? inside : outside) = middle;
    }
    const Vec3 direction = Normalized({unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5});
    points.push_back(inside + direction * (reach * unit(random)));
  }
  return points;
}

// Args: near (1: within 3/256 of the box from the surface; 0: anywhere), threads (0: all cores).
void Queries(benchmark::State& state) {
  const ShapeInfo& shape = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(shape, {});
  distance::DistanceRequest request;
  request.field = field.get();
  request.region = DefaultBox(shape, {});
  const double reach = state.range(0) != 0 ? 3.0 * LongestSide(request.region) / 256 : 0.0;
  request.points = Points(*field, request.region, 256, reach);
  request.threads = state.range(1) == 0 ? AllCores() : static_cast<int>(state.range(1));
  distance::Distances result;
  for (auto _ : state) result = distance::ComputeDistances(request);
  state.counters["queries/s"] =
      benchmark::Counter(static_cast<double>(request.points.size()), benchmark::Counter::kIsRate);
  state.counters["threads"] = request.threads;
  state.counters["settled_%"] =
      100.0 * static_cast<double>(result.converged) / static_cast<double>(request.points.size());
  state.counters["widest"] = result.widest;
}

// Args: resolution, threads (0: all cores).
void Band(benchmark::State& state) {
  const ShapeInfo& shape = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(shape, {});
  distance::NarrowBandRequest request;
  request.field = field.get();
  request.grid = distance::MakeSampleGrid(DefaultBox(shape, {}), static_cast<int>(state.range(0)));
  request.half_width = 3;
  request.threads = state.range(1) == 0 ? AllCores() : static_cast<int>(state.range(1));
  distance::NarrowBand band;
  for (auto _ : state) band = distance::ComputeNarrowBand(request);
  state.counters["threads"] = request.threads;
  state.counters["band_points"] = static_cast<double>(band.band_points);
  state.counters["searched"] = static_cast<double>(band.searched);
  state.counters["settled_%"] = 100.0 * static_cast<double>(band.searched - band.work_limited) /
                                static_cast<double>(std::max<std::uint64_t>(1, band.searched));
  state.counters["widest_vox"] = band.widest / request.grid.spacing;
}

// The adaptive mesh the band is measured against. Args: resolution, threads.
void Mesh(benchmark::State& state) {
  const ShapeInfo& shape = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(shape, {});
  mesh::MeshOptions options;
  options.resolution = static_cast<int>(state.range(0));
  options.threads = state.range(1) == 0 ? AllCores() : static_cast<int>(state.range(1));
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
  for (int resolution : {256, 512}) {
    for (int threads : {1, 0}) benchmark->Args({resolution, threads});
  }
  benchmark->ArgNames({"resolution", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark->Iterations(1);
}

BENCHMARK(Queries)->Apply(QueryVariants);
BENCHMARK(Band)->Apply(GridVariants);
BENCHMARK(Mesh)->Apply(GridVariants);

}  // namespace
}  // namespace zembra::toolkit

BENCHMARK_MAIN();
