// Rendering speed: an 800x800 picture of each model on every core (the
// render command's defaults), with the field evaluations each pixel took.
#include <benchmark/benchmark.h>

#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/picture/slice.h"
#include "toolkit/shapes/shape_registry.h"

namespace {

using namespace zembra::toolkit;

// Times whole pictures of one model. The lookup, field source and box are set up before the loop,
// so only the Render calls are measured.
void RenderModel(benchmark::State& state, const char* name) {
  const ShapeInfo& shape = LookUpShape(name);
  const auto field = MakeBuiltinFieldSource(shape, {});
  const Box3 box = DefaultBox(shape, {});
  picture::RenderOptions options;  // 800x800, iso, every core
  // Declared outside the loop because the counters below read it after timing ends. Each iteration
  // overwrites it, so they describe the last picture, not a sum over iterations.
  picture::RenderResult result;
  for (auto _ : state) {
    result = picture::Render(*field, box, options);
    benchmark::DoNotOptimize(result.image.pixels.data());
  }
  // One picture's pixel count, 800 * 800 = 640000 by default; 1280000 evaluations would then show
  // as 2 evals/pixel.
  const double pixels = double(options.width) * options.height;
  state.counters["evals/pixel"] = double(result.counts.Total()) / pixels;
  state.counters["values/pixel"] = double(result.counts.values) / pixels;
  state.counters["enclosures/pixel"] = double(result.counts.enclosures) / pixels;
  state.counters["gradients/pixel"] = double(result.counts.gradients) / pixels;
  state.counters["rays/pixel"] = double(result.rays) / pixels;
}

void SliceModel(benchmark::State& state, const char* name) {
  const ShapeInfo& shape = LookUpShape(name);
  const auto field = MakeBuiltinFieldSource(shape, {});
  const Box3 box = DefaultBox(shape, {});
  picture::SliceOptions options;  // 800x800 at z = 0, every core
  for (auto _ : state) {
    // Lives inside the loop, unlike RenderModel's result, since no counter needs it afterwards;
    // freeing each picture is therefore timed too.
    const picture::SliceResult result = picture::Slice(*field, box, options);
    benchmark::DoNotOptimize(result.image.pixels.data());
  }
}

// Real time, because the work is spread over threads and the main thread's CPU time would leave
// out the others' share.
BENCHMARK_CAPTURE(RenderModel, oct, "oct")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RenderModel, robot, "robot")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RenderModel, rob_let, "rob_let")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RenderModel, nihon, "nihon")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SliceModel, oct, "oct")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SliceModel, robot, "robot")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
