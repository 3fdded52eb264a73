// The batch library's C entry points with arbitrary arguments: export ids
// valid and not, counts, null and non-null arrays of exactly the sizes the
// call reads (at any alignment, so the vector kernels meet every offset),
// parameter counts, grid boxes and sizes, thread counts and forced
// instruction sets. Each call must return what batch.h documents for its
// arguments: on success the values equal the scalar exports bit for bit, on
// a fault a documented status with nothing written. Anything else traps.
#include <sanitizer/asan_interface.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "support/exports_table.h"
#include "support/linked_exports.h"
#include "zembra/batch.h"

namespace zembra::fuzz {
namespace {

// What no call ever writes: a signalling NaN with a payload of its own.
constexpr std::uint64_t kUntouched = 0x7ff4'0000'dead'beefULL;

[[noreturn]] void Fault(const char* call, const char* what) {
  std::fprintf(stderr, "batch_api_fuzzer: %s: %s (last error \"%s\")\n", call, what,
               zembra_batch_last_error());
  __builtin_trap();
}

void Require(bool ok, const char* call, const char* what) {
  if (!ok) Fault(call, what);
}

// n doubles placed `shift` doubles past a 64-byte boundary. The doubles
// around them are poisoned, so that a read on either side is a fault for
// AddressSanitizer.
class Array {
 public:
  Array(std::size_t n, std::size_t shift) : storage_(new double[kSlack + n]), size_(n) {
    const auto base = reinterpret_cast<std::uintptr_t>(storage_.get());
    const std::size_t lead = (64 - base % 64) % 64 / sizeof(double);
    before_ = lead + shift;  // at most 7 + 7 of the slack
    data_ = storage_.get() + before_;
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&data_[i], &kUntouched, sizeof(double));
    ASAN_POISON_MEMORY_REGION(storage_.get(), before_ * sizeof(double));
    ASAN_POISON_MEMORY_REGION(data_ + n, (kSlack - before_) * sizeof(double));
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { ASAN_UNPOISON_MEMORY_REGION(storage_.get(), (kSlack + size_) * sizeof(double)); }

  double* data() { return data_; }
  std::size_t size() const { return size_; }
  bool Untouched() const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (std::memcmp(&data_[i], &kUntouched, sizeof(double)) != 0) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kSlack = 16;
  std::unique_ptr<double[]> storage_;
  std::size_t size_;
  std::size_t before_ = 0;
  double* data_ = nullptr;
};

// An array of n doubles from the input, or none when the input says null.
std::unique_ptr<Array> ConsumeArray(FuzzedDataProvider& input, std::size_t n, bool fill) {
  if (input.ConsumeIntegralInRange<int>(0, 15) == 0) return nullptr;
  auto array = std::make_unique<Array>(n, input.ConsumeIntegralInRange<std::size_t>(0, 7));
  if (fill) {
    for (std::size_t i = 0; i < n; ++i) array->data()[i] = ConsumeDouble(input);
  }
  return array;
}

double* DataOrNull(const std::unique_ptr<Array>& array) {
  return array == nullptr ? nullptr : array->data();
}

// Mostly one of the eleven ids, sometimes anything.
int ConsumeExportId(FuzzedDataProvider& input) {
  if (input.ConsumeIntegralInRange<int>(0, 7) != 0) return input.ConsumeIntegralInRange(1, 11);
  static constexpr int kOthers[] = {0, -1, 12, 100, INT_MIN, INT_MAX};
  return input.ConsumeBool() ? input.PickValueInArray(kOthers) : input.ConsumeIntegral<int>();
}

bool KnownExport(int id) { return id >= 1 && id <= 11; }

int ReadsParameters(int id) { return testing::kExportNames[id - 1].parameter_count; }

// The parameters a call gets: an array of up to three doubles or null, and a
// count that never claims more than the array holds (batch.h: `parameters`
// holds `parameter_count` doubles); with a null array any count.
struct Parameters {
  std::unique_ptr<Array> array;
  std::size_t count = 0;
};

Parameters ConsumeParameters(FuzzedDataProvider& input) {
  Parameters parameters;
  parameters.array = ConsumeArray(input, input.ConsumeIntegralInRange<std::size_t>(0, 3), true);
  if (parameters.array != nullptr) {
    parameters.count = input.ConsumeIntegralInRange<std::size_t>(0, parameters.array->size());
  } else {
    static constexpr std::size_t kCounts[] = {0, 1, 2, 3, SIZE_MAX};
    parameters.count = input.PickValueInArray(kCounts);
  }
  return parameters;
}

bool LacksParameters(int id, const Parameters& parameters) {
  const std::size_t needed = static_cast<std::size_t>(ReadsParameters(id));
  return needed > 0 && (parameters.array == nullptr || parameters.count < needed);
}

// The scalar export's value, the reference for every value a batch call writes.
double Scalar(int id, const double* parameters, double x, double y, double z) {
  const testing::ExportName& entry = testing::kExportNames[id - 1];
  static const std::vector<ZembraFieldFunction> exports = [] {
    std::vector<ZembraFieldFunction> table;
    for (const testing::ExportName& name : testing::kExportNames) {
      table.push_back(testing::LinkedExport(name.name));
    }
    return table;
  }();
  return testing::CallExport(exports[id - 1], entry.parameter_count, parameters, x, y, z);
}

bool SameValue(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The status against the faults the arguments hold: success exactly when
// there are none, one of them otherwise, with a message; nothing written on
// a fault.
void CheckStatus(const char* call, int status, std::initializer_list<std::pair<bool, int>> faults,
                 const Array* out) {
  bool any = false, matched = false;
  for (const auto& [present, code] : faults) {
    any = any || present;
    matched = matched || (present && status == code);
  }
  Require(zembra_batch_last_error() != nullptr, call, "null message");
  if (!any) {
    Require(status == ZEMBRA_BATCH_OK, call, "a fault for valid arguments");
    Require(zembra_batch_last_error()[0] == '\0', call, "a message after success");
    return;
  }
  Require(matched, call, "not the status the arguments call for");
  Require(zembra_batch_last_error()[0] != '\0', call, "no message for a fault");
  Require(out == nullptr || out->Untouched(), call, "wrote results on a fault");
}

void FuzzExportId(FuzzedDataProvider& input) {
  const bool null = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  std::string name;
  if (input.ConsumeBool()) {
    name = testing::kExportNames[input.ConsumeIntegralInRange(0, 10)].name;
    if (input.ConsumeBool()) name.resize(input.ConsumeIntegralInRange<std::size_t>(0, name.size()));
  } else {
    name = input.ConsumeRandomLengthString(24);
  }
  const int id = zembra_batch_export_id(null ? nullptr : name.c_str());
  const char* call = "zembra_batch_export_id";
  int expected = ZEMBRA_EXPORT_UNKNOWN;
  for (int i = 0; i < 11 && !null; ++i) {
    if (std::strcmp(testing::kExportNames[i].name, name.c_str()) == 0) expected = i + 1;
  }
  Require(id == expected, call, "wrong id");
  Require((zembra_batch_last_error()[0] == '\0') == (id != ZEMBRA_EXPORT_UNKNOWN), call,
          "message does not match the answer");
  const int count = zembra_batch_parameter_count(id);
  Require(count == (KnownExport(id) ? ReadsParameters(id) : -1), "zembra_batch_parameter_count",
          "wrong count");
}

void FuzzEvaluate(FuzzedDataProvider& input, bool as_points) {
  const int id = ConsumeExportId(input);
  Parameters parameters = ConsumeParameters(input);
  const std::size_t n = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(0, 20)
                                            : input.ConsumeIntegralInRange<std::size_t>(0, 600);
  std::unique_ptr<Array> x, y, z, points;
  double *xs = nullptr, *ys = nullptr, *zs = nullptr;
  if (as_points) {
    points = ConsumeArray(input, 3 * n, true);
  } else {
    // The coordinate arrays may be one and the same (they are only read):
    // layout 1 reads y from x, layout 2 both y and z.
    const int layout = input.ConsumeIntegralInRange(0, 3);
    x = ConsumeArray(input, n, true);
    if (layout != 1 && layout != 2) y = ConsumeArray(input, n, true);
    if (layout != 2) z = ConsumeArray(input, n, true);
    xs = DataOrNull(x);
    ys = layout == 1 || layout == 2 ? xs : DataOrNull(y);
    zs = layout == 2 ? xs : DataOrNull(z);
  }
  std::unique_ptr<Array> out = ConsumeArray(input, n, false);

  const char* call = as_points ? "zembra_batch_evaluate_points" : "zembra_batch_evaluate";
  const double* parameter_data = DataOrNull(parameters.array);
  const int status =
      as_points ? zembra_batch_evaluate_points(id, parameter_data, parameters.count, n,
                                               reinterpret_cast<const Point3*>(DataOrNull(points)),
                                               DataOrNull(out))
                : zembra_batch_evaluate(id, parameter_data, parameters.count, n, xs, ys, zs,
                                        DataOrNull(out));
  const bool unknown = !KnownExport(id);
  const bool null_array =
      n > 0 && (out == nullptr ||
                (as_points ? points == nullptr : xs == nullptr || ys == nullptr || zs == nullptr));
  CheckStatus(call, status,
              {{unknown, ZEMBRA_BATCH_UNKNOWN_EXPORT},
               {!unknown && LacksParameters(id, parameters), ZEMBRA_BATCH_MISSING_PARAMETERS},
               {null_array, ZEMBRA_BATCH_NULL_ARRAY}},
              out.get());
  if (status != ZEMBRA_BATCH_OK) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double px = as_points ? points->data()[3 * i] : xs[i];
    const double py = as_points ? points->data()[3 * i + 1] : ys[i];
    const double pz = as_points ? points->data()[3 * i + 2] : zs[i];
    const double expected = Scalar(id, parameter_data, px, py, pz);
    if (!SameValue(out->data()[i], expected)) {
      std::fprintf(stderr, "export %d at point %zu of %zu, isa %s:\n", id, i, n,
                   zembra_batch_isa_name(zembra_batch_active_isa()));
      PrintDouble("x", px);
      PrintDouble("y", py);
      PrintDouble("z", pz);
      PrintDouble("batch", out->data()[i]);
      PrintDouble("scalar", expected);
      Fault(call, "a value differs from the scalar export");
    }
  }
}

// Grid sizes: small ones whose every value is checked, or any sizes at all,
// with a result array only where the call must write nothing.
struct GridSize {
  std::size_t nx, ny, nz;
  bool too_large;  // more points than a size_t of bytes can address
  std::size_t total;
};

GridSize ConsumeGridSize(FuzzedDataProvider& input, bool small) {
  GridSize size{};
  if (small) {
    const bool thin = input.ConsumeBool();  // one long row crosses blocks of points
    size.nx = input.ConsumeIntegralInRange<std::size_t>(0, thin ? 1100 : 11);
    size.ny = input.ConsumeIntegralInRange<std::size_t>(0, thin ? 1 : 11);
    size.nz = input.ConsumeIntegralInRange<std::size_t>(0, thin ? 1 : 11);
  } else {
    static constexpr std::size_t kSizes[] = {
        0, 1, 2, 1ull << 21, 1ull << 32, SIZE_MAX / 8, SIZE_MAX / 8 + 1, SIZE_MAX};
    std::size_t* dims[] = {&size.nx, &size.ny, &size.nz};
    for (std::size_t* dim : dims) {
      *dim = input.ConsumeBool() ? input.PickValueInArray(kSizes) : input.ConsumeIntegral<size_t>();
    }
  }
  size.too_large = __builtin_mul_overflow(size.nx, size.ny, &size.total) ||
                   __builtin_mul_overflow(size.total, size.nz, &size.total) ||
                   size.total > SIZE_MAX / sizeof(double);
  return size;
}

void FuzzSampleGrid(FuzzedDataProvider& input) {
  const int id = ConsumeExportId(input);
  Parameters parameters = ConsumeParameters(input);
  std::unique_ptr<Array> box_min = ConsumeArray(input, 3, true);
  std::unique_ptr<Array> box_max = ConsumeArray(input, 3, true);
  const GridSize size = ConsumeGridSize(input, input.ConsumeIntegralInRange(0, 3) != 0);
  static constexpr int kThreads[] = {0, 1, 2, 3, 7, 64, 100000, INT_MAX, -1, INT_MIN};
  const int threads =
      input.ConsumeBool() ? input.PickValueInArray(kThreads) : input.ConsumeIntegral<int>();
  // A result array where the grid fits one (every value is checked), or a
  // small one where the call must write nothing (it must not be reached).
  std::unique_ptr<Array> out;
  if (!size.too_large && size.total <= 1100 * 11) {
    out = ConsumeArray(input, size.total, false);
  } else if (size.too_large || size.total == 0) {
    out = ConsumeArray(input, 4, false);
  }

  const char* call = "zembra_batch_sample_grid";
  const double* parameter_data = DataOrNull(parameters.array);
  const int status = zembra_batch_sample_grid(id, parameter_data, parameters.count,
                                              DataOrNull(box_min), DataOrNull(box_max), size.nx,
                                              size.ny, size.nz, threads, DataOrNull(out));
  const bool unknown = !KnownExport(id);
  const bool bad_grid = box_min == nullptr || box_max == nullptr || threads < 0 || size.too_large;
  const bool null_array = !size.too_large && size.total > 0 && out == nullptr;
  CheckStatus(call, status,
              {{unknown, ZEMBRA_BATCH_UNKNOWN_EXPORT},
               {!unknown && LacksParameters(id, parameters), ZEMBRA_BATCH_MISSING_PARAMETERS},
               {bad_grid, ZEMBRA_BATCH_BAD_GRID},
               {null_array, ZEMBRA_BATCH_NULL_ARRAY}},
              out.get());
  if (status != ZEMBRA_BATCH_OK) return;
  if (size.total == 0) {
    Require(out == nullptr || out->Untouched(), call, "wrote into an empty grid's array");
    return;
  }
  const double* lo = box_min->data();
  const double* hi = box_max->data();
  for (std::size_t k = 0; k < size.nz; ++k) {
    for (std::size_t j = 0; j < size.ny; ++j) {
      for (std::size_t i = 0; i < size.nx; ++i) {
        const double x = zembra_batch_grid_coordinate(lo[0], hi[0], i, size.nx);
        const double y = zembra_batch_grid_coordinate(lo[1], hi[1], j, size.ny);
        const double z = zembra_batch_grid_coordinate(lo[2], hi[2], k, size.nz);
        const double got = out->data()[(k * size.ny + j) * size.nx + i];
        const double expected = Scalar(id, parameter_data, x, y, z);
        if (!SameValue(got, expected)) {
          std::fprintf(stderr, "export %d, grid %zu x %zu x %zu, %d threads, index %zu %zu %zu:\n",
                       id, size.nx, size.ny, size.nz, threads, i, j, k);
          PrintDouble("grid", got);
          PrintDouble("scalar", expected);
          Fault(call, "a value differs from the scalar export at its grid point");
        }
      }
    }
  }
}

void FuzzGridCoordinate(FuzzedDataProvider& input) {
  const double lo = ConsumeDouble(input);
  const double hi = ConsumeDouble(input);
  const std::size_t n = input.ConsumeIntegral<std::size_t>();
  const std::size_t i = input.ConsumeBool() ? input.ConsumeIntegral<std::size_t>()
                                            : input.ConsumeIntegralInRange<std::size_t>(0, 3);
  const double got = zembra_batch_grid_coordinate(lo, hi, i, n);
  const char* call = "zembra_batch_grid_coordinate";
  // The ends are the box's own corners, exactly.
  if (i == 0 || n <= 1)
    Require(std::memcmp(&got, &lo, sizeof got) == 0, call, "not lo");
  else if (i == n - 1)
    Require(std::memcmp(&got, &hi, sizeof got) == 0, call, "not hi");
}

void FuzzInstructionSets(FuzzedDataProvider& input) {
  static constexpr int kIsas[] = {ZEMBRA_ISA_AUTO,
                                  ZEMBRA_ISA_PORTABLE,
                                  ZEMBRA_ISA_SSE2,
                                  ZEMBRA_ISA_AVX2,
                                  ZEMBRA_ISA_AVX512,
                                  ZEMBRA_ISA_WASM_SIMD128,
                                  6,
                                  -1,
                                  INT_MIN,
                                  INT_MAX};
  const int isa =
      input.ConsumeBool() ? input.PickValueInArray(kIsas) : input.ConsumeIntegral<int>();
  const bool known = isa >= ZEMBRA_ISA_PORTABLE && isa <= ZEMBRA_ISA_WASM_SIMD128;
  const int supported = zembra_batch_isa_supported(isa);
  Require(supported == 0 || supported == 1, "zembra_batch_isa_supported", "neither 0 nor 1");
  Require(known || isa == ZEMBRA_ISA_AUTO || supported == 0, "zembra_batch_isa_supported",
          "an unknown isa is supported");
  const char* name = zembra_batch_isa_name(isa);
  Require(name != nullptr && name[0] != '\0', "zembra_batch_isa_name", "no name");
  Require(known || isa == ZEMBRA_ISA_AUTO || std::strcmp(name, "unknown") == 0,
          "zembra_batch_isa_name", "an unknown isa has a name");

  const int status = zembra_batch_force_isa(isa);
  const bool can = isa == ZEMBRA_ISA_AUTO || supported == 1;
  CheckStatus("zembra_batch_force_isa", status, {{!can, ZEMBRA_BATCH_UNSUPPORTED_ISA}}, nullptr);
  const int active = zembra_batch_active_isa();
  Require(active != ZEMBRA_ISA_AUTO && zembra_batch_isa_supported(active) == 1,
          "zembra_batch_active_isa", "not a runnable isa");
  Require(status != ZEMBRA_BATCH_OK || isa == ZEMBRA_ISA_AUTO || active == isa,
          "zembra_batch_active_isa", "not the forced isa");
}

// zembra_batch_enclose over n boxes, each axis an array of intervals (ends of
// any kind; an axis given upside down is a bad box): on success each
// enclosure holds the scalar export's value at the box's corners and centre,
// where that value is a number.
void FuzzEnclose(FuzzedDataProvider& input) {
  const int id = ConsumeExportId(input);
  Parameters parameters = ConsumeParameters(input);
  const std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 40);
  std::unique_ptr<Array> axes[3];
  for (auto& axis : axes) axis = ConsumeArray(input, 2 * n, true);
  bool upside_down = false;
  for (int a = 0; a < 3; ++a) {
    for (std::size_t i = 0; axes[a] != nullptr && i < n; ++i) {
      double* ends = axes[a]->data() + 2 * i;
      if (input.ConsumeBool() && ends[0] > ends[1]) std::swap(ends[0], ends[1]);
      upside_down = upside_down || ends[0] > ends[1];
    }
  }
  std::unique_ptr<Array> out = ConsumeArray(input, 2 * n, false);
  const auto intervals = [](const std::unique_ptr<Array>& array) {
    return reinterpret_cast<ZembraInterval*>(DataOrNull(array));
  };
  const double* parameter_data = DataOrNull(parameters.array);
  const int status =
      zembra_batch_enclose(id, parameter_data, parameters.count, n, intervals(axes[0]),
                           intervals(axes[1]), intervals(axes[2]), intervals(out));
  const bool unknown = !KnownExport(id);
  const bool null_array =
      n > 0 && (out == nullptr || axes[0] == nullptr || axes[1] == nullptr || axes[2] == nullptr);
  CheckStatus("zembra_batch_enclose", status,
              {{unknown, ZEMBRA_BATCH_UNKNOWN_EXPORT},
               {!unknown && LacksParameters(id, parameters), ZEMBRA_BATCH_MISSING_PARAMETERS},
               {null_array, ZEMBRA_BATCH_NULL_ARRAY},
               {upside_down, ZEMBRA_BATCH_BAD_BOX}},
              out.get());
  if (status != ZEMBRA_BATCH_OK) return;
  for (std::size_t i = 0; i < n; ++i) {
    const ZembraInterval range = intervals(out)[i];
    for (int corner = 0; corner < 9; ++corner) {
      double p[3];
      for (int a = 0; a < 3; ++a) {
        const double* ends = axes[a]->data() + 2 * i;
        p[a] = corner == 8 ? ends[0] + 0.5 * (ends[1] - ends[0]) : ends[(corner >> a) & 1];
      }
      if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) continue;
      const double value = Scalar(id, parameter_data, p[0], p[1], p[2]);
      Require(std::isnan(value) || (range.lo <= value && value <= range.hi), "zembra_batch_enclose",
              "the enclosure misses the export's value");
    }
  }
}

// zembra_batch_value_and_gradient at n points: every value the scalar
// export's bits.
void FuzzValueAndGradient(FuzzedDataProvider& input) {
  const int id = ConsumeExportId(input);
  Parameters parameters = ConsumeParameters(input);
  const std::size_t n = input.ConsumeIntegralInRange<std::size_t>(0, 40);
  std::unique_ptr<Array> x = ConsumeArray(input, n, true), y = ConsumeArray(input, n, true),
                         z = ConsumeArray(input, n, true);
  std::unique_ptr<Array> out = ConsumeArray(input, 4 * n, false);
  const double* parameter_data = DataOrNull(parameters.array);
  auto* results = reinterpret_cast<ZembraValueGradient*>(DataOrNull(out));
  const int status =
      zembra_batch_value_and_gradient(id, parameter_data, parameters.count, n, DataOrNull(x),
                                      DataOrNull(y), DataOrNull(z), results);
  const bool unknown = !KnownExport(id);
  const bool null_array = n > 0 && (out == nullptr || x == nullptr || y == nullptr || z == nullptr);
  CheckStatus("zembra_batch_value_and_gradient", status,
              {{unknown, ZEMBRA_BATCH_UNKNOWN_EXPORT},
               {!unknown && LacksParameters(id, parameters), ZEMBRA_BATCH_MISSING_PARAMETERS},
               {null_array, ZEMBRA_BATCH_NULL_ARRAY}},
              out.get());
  if (status != ZEMBRA_BATCH_OK) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double expected = Scalar(id, parameter_data, x->data()[i], y->data()[i], z->data()[i]);
    Require(SameValue(results[i].value, expected), "zembra_batch_value_and_gradient",
            "a value differs from the scalar export's");
  }
}

}  // namespace
}  // namespace zembra::fuzz

// Each input is a short script of calls; the instruction set starts from the
// CPU's best, so that an input replays alone as it ran in the campaign.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembra::fuzz;
  FuzzedDataProvider input(data, size);
  Require(zembra_batch_force_isa(ZEMBRA_ISA_AUTO) == ZEMBRA_BATCH_OK, "zembra_batch_force_isa",
          "AUTO refused");
  for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 8)) {
      case 0:
        FuzzExportId(input);
        break;
      case 1:
        FuzzEvaluate(input, false);
        break;
      case 2:
        FuzzEvaluate(input, true);
        break;
      case 3:
        FuzzSampleGrid(input);
        break;
      case 4:
        FuzzGridCoordinate(input);
        break;
      case 5:
        FuzzEnclose(input);
        break;
      case 6:
        FuzzValueAndGradient(input);
        break;
      default:
        FuzzInstructionSets(input);
        break;
    }
  }
  return 0;
}
