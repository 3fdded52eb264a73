// The adaptive mesher against the uniform one at 1024 cells along the
// longest side, tolerance 1e-4 of that side: time on one thread and on all
// cores, triangles, field evaluations as a share of a dense grid, and the
// share of triangles whose smallest angle is under 10 degrees. Then the
// accuracy of both at 256 cells (the default tolerance): each vertex's
// distance from the zero set, by the distance search on the exact field,
// as quantiles in cells.
//
//   build/release/bench/zembra_adaptive_mesh_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The share of triangles whose smallest angle is under 10 degrees.
double SliverShare(const mesh::TriangleMesh& mesh) {
  const double limit = std::cos(10.0 * kPi / 180.0);  // cos of the angle: larger is smaller
  std::size_t slivers = 0;
  for (const auto& t : mesh.triangles) {
    double largest_cos = -1.0;
    for (int c = 0; c < 3; ++c) {
      const Vec3 u = mesh.vertices[t[(c + 1) % 3]] - mesh.vertices[t[c]];
      const Vec3 v = mesh.vertices[t[(c + 2) % 3]] - mesh.vertices[t[c]];
      const double lengths = Length(u) * Length(v);
      if (lengths > 0.0) largest_cos = std::max(largest_cos, Dot(u, v) / lengths);
    }
    if (largest_cos > limit) ++slivers;
  }
  return mesh.triangles.empty()
             ? 0.0
             : 100.0 * static_cast<double>(slivers) / static_cast<double>(mesh.triangles.size());
}

// Args: uniform (0 or 1), threads (0: all cores).
void MeshAt1024(benchmark::State& state, const char* shape_name) {
  const ShapeInfo& shape = LookUpShape(shape_name);
  const auto field = MakeBuiltinFieldSource(shape, {});
  const Box3 box = DefaultBox(shape, {});
  mesh::MeshOptions options;
  options.resolution = 1024;
  options.uniform = state.range(0) != 0;
  options.tolerance = options.uniform ? 0.0 : 1e-4 * LongestSide(box);
  options.threads = state.range(1) == 0 ? ResolveThreads(0) : static_cast<int>(state.range(1));
  mesh::MeshStats stats;
  mesh::TriangleMesh mesh;
  for (auto _ : state) {
    mesh = mesh::MeshZeroSet(*field, box, options, &stats);
    benchmark::DoNotOptimize(mesh.triangles.data());
  }
  state.counters["threads"] = options.threads;
  state.counters["triangles"] = static_cast<double>(stats.triangles);
  state.counters["evals_%"] = 100.0 * static_cast<double>(stats.evaluations.Total()) /
                              static_cast<double>(stats.dense_grid_points);
  state.counters["slivers_%"] = SliverShare(mesh);
  state.counters["err_cells"] = stats.max_error / stats.cell_size;
}

void Variants(benchmark::internal::Benchmark* benchmark) {
  for (int uniform : {0, 1}) {
    for (int threads : {1, 0}) benchmark->Args({uniform, threads});
  }
  benchmark->ArgNames({"uniform", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
  // Other work on a shared machine only ever slows a run down: report the
  // fastest of three.
  benchmark->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
  benchmark->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// Args: uniform (0 or 1). One run; the counters are the figures.
void AccuracyAt256(benchmark::State& state, const char* shape_name) {
  const ShapeInfo& shape = LookUpShape(shape_name);
  const auto source = MakeBuiltinFieldSource(shape, {});
  const Box3 box = DefaultBox(shape, {});
  mesh::MeshOptions options;
  options.resolution = 256;
  options.uniform = state.range(0) != 0;
  options.threads = ResolveThreads(0);
  mesh::MeshStats stats;
  std::vector<double> distances;
  for (auto _ : state) {
    const mesh::TriangleMesh mesh = mesh::MeshZeroSet(*source, box, options, &stats);
    const mesh::Grid grid = mesh::MakeGrid(box, options.resolution);
    const mesh::ClippedField field(*source, grid);
    distances = mesh::DistancesToZeroSet(field, mesh.vertices, 4.0 * grid.cell_size, grid.cell_size,
                                         options.threads);
  }
  state.counters["triangles"] = static_cast<double>(stats.triangles);
  state.counters["p50_cells"] = Quantile(distances, 0.5);
  state.counters["p99_cells"] = Quantile(distances, 0.99);
  state.counters["max_cells"] = Quantile(distances, 1.0);
}

void AccuracyVariants(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(0)->Arg(1)->ArgName("uniform")->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark->Iterations(1);
}

BENCHMARK_CAPTURE(MeshAt1024, oct, "oct")->Apply(Variants);
BENCHMARK_CAPTURE(MeshAt1024, robot, "robot")->Apply(Variants);
BENCHMARK_CAPTURE(MeshAt1024, rob_let, "rob_let")->Apply(Variants);
BENCHMARK_CAPTURE(MeshAt1024, nihon, "nihon")->Apply(Variants);
BENCHMARK_CAPTURE(AccuracyAt256, oct, "oct")->Apply(AccuracyVariants);
BENCHMARK_CAPTURE(AccuracyAt256, robot, "robot")->Apply(AccuracyVariants);
BENCHMARK_CAPTURE(AccuracyAt256, rob_let, "rob_let")->Apply(AccuracyVariants);
BENCHMARK_CAPTURE(AccuracyAt256, nihon, "nihon")->Apply(AccuracyVariants);

}  // namespace
}  // namespace zembra::toolkit

BENCHMARK_MAIN();
