// Interval enclosures against the values they enclose: for one of the eleven
// exports, parameters and a box decoded from the input (huge, tiny,
// degenerate, infinite or NaN corners), the interval the generic field code
// gives over the box must hold the library's double value at every point of
// the box tried. Where the value is NaN the enclosure must claim nothing: the
// whole line, as the interval operations give for whatever gives NaN, or an
// end that is NaN itself (from a NaN corner), which no sign test passes. A
// miss prints the case and traps.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "boundary/export_fields.h"
#include "fuzz_input.h"
#include "numeric/interval.h"
#include "support/exports_table.h"
#include "support/linked_exports.h"

namespace zembra::fuzz {
namespace {

// One axis of the box: [lo, hi] with lo ≤ hi, or a corner that is NaN.
struct Axis {
  double lo, hi;
};

Axis ConsumeAxis(FuzzedDataProvider& input) {
  double a = ConsumeDouble(input);
  double b = a;
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:  // two corners of any kind
      b = ConsumeDouble(input);
      break;
    case 1: {  // a corner and a width, as a mesher's cells are
      const double fraction = input.ConsumeIntegral<std::uint16_t>() / 65536.0;
      b = a + std::ldexp(fraction, input.ConsumeIntegralInRange(-60, 4));
      break;
    }
    default:  // degenerate: one point
      break;
  }
  if (b < a) std::swap(a, b);
  return {a, b};
}

// A point of the axis: an end, the neighbour of an end, a fraction of the
// way, or any double pulled into [lo, hi]. A NaN corner leaves only NaN.
double ConsumePoint(FuzzedDataProvider& input, const Axis& axis) {
  const double lo = axis.lo, hi = axis.hi;
  if (std::isnan(lo) || std::isnan(hi)) return std::isnan(lo) ? lo : hi;
  double p = lo;
  switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0:
      p = lo;
      break;
    case 1:
      p = hi;
      break;
    case 2:
      p = std::nextafter(lo, hi);
      break;
    case 3:
      p = std::nextafter(hi, lo);
      break;
    case 4: {
      const double f = input.ConsumeIntegral<std::uint32_t>() / 4294967296.0;
      p = lo + (hi - lo) * f;
      if (std::isnan(p)) p = lo * (1.0 - f) + hi * f;  // an infinite end
      break;
    }
    default:
      p = ConsumeDouble(input);
      break;
  }
  if (std::isnan(p) || p < lo) return lo;
  return p > hi ? hi : p;
}

bool Encloses(const Interval& range, double value) {
  if (std::isnan(value)) return !(range.lo > -INFINITY) && !(range.hi < INFINITY);
  return range.lo <= value && value <= range.hi;
}

[[noreturn]] void Miss(int id, const double* parameters, const Axis* box, const double* point,
                       double value, const Interval& range) {
  const testing::ExportName& entry = testing::kExportNames[id - 1];
  std::fprintf(stderr, "interval_enclosure_fuzzer: %s's enclosure misses its value\n", entry.name);
  if (entry.parameter_count > 0) PrintDouble("parameters[0]", parameters[0]);
  if (entry.parameter_count > 1) PrintDouble("parameters[1]", parameters[1]);
  const char* names[3][3] = {{"x.lo", "x.hi", "x"}, {"y.lo", "y.hi", "y"}, {"z.lo", "z.hi", "z"}};
  for (int axis = 0; axis < 3; ++axis) {
    PrintDouble(names[axis][0], box[axis].lo);
    PrintDouble(names[axis][1], box[axis].hi);
    PrintDouble(names[axis][2], point[axis]);
  }
  PrintDouble("value", value);
  PrintDouble("enclosure.lo", range.lo);
  PrintDouble("enclosure.hi", range.hi);
  __builtin_trap();
}

}  // namespace
}  // namespace zembra::fuzz

// One export, its parameters and a box; then up to eight points of the box.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembra;
  using namespace zembra::fuzz;
  FuzzedDataProvider input(data, size);
  const int id = input.ConsumeIntegralInRange(1, 11);
  double parameters[2] = {ConsumeDouble(input), ConsumeDouble(input)};
  const Axis box[3] = {ConsumeAxis(input), ConsumeAxis(input), ConsumeAxis(input)};

  const Interval range =
      ExportField(static_cast<ExportId>(id), Interval(box[0].lo, box[0].hi),
                  Interval(box[1].lo, box[1].hi), Interval(box[2].lo, box[2].hi), parameters);
  static const ZembraFieldFunction* exports = [] {
    static ZembraFieldFunction table[11];
    for (int i = 0; i < 11; ++i) table[i] = testing::LinkedExport(testing::kExportNames[i].name);
    return table;
  }();
  const int reads = testing::kExportNames[id - 1].parameter_count;
  const int points = input.ConsumeIntegralInRange(1, 8);
  for (int p = 0; p < points; ++p) {
    const double point[3] = {ConsumePoint(input, box[0]), ConsumePoint(input, box[1]),
                             ConsumePoint(input, box[2])};
    const double value =
        testing::CallExport(exports[id - 1], reads, parameters, point[0], point[1], point[2]);
    if (!Encloses(range, value)) Miss(id, parameters, box, point, value, range);
  }
  return 0;
}
