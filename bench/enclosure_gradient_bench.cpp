// How fast enclosures and gradients are: for each export, ns per box for the
// scalar Interval (the generic code as the toolkit instantiates it) and for
// the batch library's interval lanes on one thread per instruction set, and
// ns per point for the scalar Dual and the dual lanes. The boxes are cells
// of a 128-cell grid over the models' box, as the mesher and the renderer
// enclose them; the points are uniform in that box. The table at the end
// gives the fastest repetition of each, and each lane kernel's speed-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "boundary/export_fields.h"
#include "numeric/dual.h"
#include "numeric/interval.h"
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

constexpr std::size_t kItems = 4096;  // boxes or points per batch call
constexpr double kSide = 2.2;         // the box [-1.1, 1.1]³
constexpr double kCell = kSide / 128;

struct Sample {
  std::vector<ZembraInterval> bx, by, bz;  // the boxes
  std::vector<double> x, y, z;             // the points
};

const Sample& TheSample() {
  static const Sample sample = [] {
    Sample s;
    std::mt19937_64 random(1);
    std::uniform_int_distribution<int> cell(0, 127);
    std::uniform_real_distribution<double> coordinate(-kSide / 2, kSide / 2);
    auto side = [&] {
      const double lo = -kSide / 2 + kCell * cell(random);
      return ZembraInterval{lo, lo + kCell};
    };
    for (std::size_t i = 0; i < kItems; ++i) {
      s.bx.push_back(side());
      s.by.push_back(side());
      s.bz.push_back(side());
      s.x.push_back(coordinate(random));
      s.y.push_back(coordinate(random));
      s.z.push_back(coordinate(random));
    }
    return s;
  }();
  return sample;
}

void ScalarEnclosures(benchmark::State& state, const ExportCase* e) {
  const Sample& s = TheSample();
  const auto id = static_cast<ExportId>(e->id);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kItems; ++i) {
      benchmark::DoNotOptimize(ExportField<Interval>(
          id, Interval(s.bx[i].lo, s.bx[i].hi), Interval(s.by[i].lo, s.by[i].hi),
          Interval(s.bz[i].lo, s.bz[i].hi), e->parameters));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

void BatchEnclosures(benchmark::State& state, const ExportCase* e, int isa) {
  zembra_batch_force_isa(isa);
  const Sample& s = TheSample();
  std::vector<ZembraInterval> out(kItems);
  for (auto _ : state) {
    zembra_batch_enclose(e->id, e->parameters, 2, kItems, s.bx.data(), s.by.data(), s.bz.data(),
                         out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  zembra_batch_force_isa(ZEMBRA_ISA_AUTO);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

void ScalarGradients(benchmark::State& state, const ExportCase* e) {
  const Sample& s = TheSample();
  const auto id = static_cast<ExportId>(e->id);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kItems; ++i) {
      benchmark::DoNotOptimize(
          ExportField<Dual>(id, Dual::X(s.x[i]), Dual::Y(s.y[i]), Dual::Z(s.z[i]), e->parameters));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

void BatchGradients(benchmark::State& state, const ExportCase* e, int isa) {
  zembra_batch_force_isa(isa);
  const Sample& s = TheSample();
  std::vector<ZembraValueGradient> out(kItems);
  for (auto _ : state) {
    zembra_batch_value_and_gradient(e->id, e->parameters, 2, kItems, s.x.data(), s.y.data(),
                                    s.z.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  zembra_batch_force_isa(ZEMBRA_ISA_AUTO);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

// The instruction sets this build and CPU run, narrowest first.
std::vector<int> Isas() {
  std::vector<int> isas;
  for (int isa = ZEMBRA_ISA_PORTABLE; isa <= ZEMBRA_ISA_WASM_SIMD128; ++isa) {
    if (zembra_batch_isa_supported(isa)) isas.push_back(isa);
  }
  return isas;
}

// Keeps each benchmark's fastest ns per item (on a shared machine the other
// repetitions are slowed by whatever else runs), and prints as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) continue;
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end() || rate->second.value <= 0) continue;
      const std::string name = run.run_name.str();
      const double ns = 1e9 / rate->second.value;
      const auto seen = ns_per_item.find(name);
      if (seen == ns_per_item.end() || ns < seen->second) ns_per_item[name] = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns_per_item;
};

void PrintTable(const std::map<std::string, double>& ns) {
  auto at = [&](const std::string& name) {
    const auto found = ns.find(name);
    return found == ns.end() ? 0.0 : found->second;
  };
  const std::vector<int> isas = Isas();
  for (const char* kind : {"enclose", "gradient"}) {
    std::printf("\nns per %s on one thread, and in brackets the speed-up over the scalar %s:\n\n",
                kind[0] == 'e' ? "box" : "point", kind[0] == 'e' ? "Interval" : "Dual");
    std::printf("| export | scalar |");
    for (int isa : isas) std::printf(" %s |", zembra_batch_isa_name(isa));
    std::printf("\n|---|---|");
    for (std::size_t i = 0; i < isas.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const ExportCase& e : kExports) {
      const double scalar = at(std::string(kind) + "/scalar/" + e.name);
      if (scalar == 0.0) continue;  // filtered out of this run
      std::printf("| %s | %.1f |", e.name, scalar);
      for (int isa : isas) {
        const double lanes =
            at(std::string(kind) + "/" + zembra_batch_isa_name(isa) + "/" + e.name);
        std::printf(lanes == 0.0 ? " – |" : " %.1f (%.1f×) |", lanes, scalar / lanes);
      }
      std::printf("\n");
    }
  }
}

void RegisterAll() {
  for (const ExportCase& e : kExports) {
    benchmark::RegisterBenchmark((std::string("enclose/scalar/") + e.name).c_str(),
                                 ScalarEnclosures, &e);
    for (int isa : Isas()) {
      benchmark::RegisterBenchmark(
          (std::string("enclose/") + zembra_batch_isa_name(isa) + "/" + e.name).c_str(),
          BatchEnclosures, &e, isa);
    }
    benchmark::RegisterBenchmark((std::string("gradient/scalar/") + e.name).c_str(),
                                 ScalarGradients, &e);
    for (int isa : Isas()) {
      benchmark::RegisterBenchmark(
          (std::string("gradient/") + zembra_batch_isa_name(isa) + "/" + e.name).c_str(),
          BatchGradients, &e, isa);
    }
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
