// The batch entry points' checks: every bad argument gives its status and a
// message naming the fault, writes nothing and never crashes; a good call
// clears the message. Also the header from C.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/linked_exports.h"
#include "zembra/batch.h"

// Checks the batch calls from the outside, through their status codes, the last-error message and
// the bytes they write. Bad calls are rows of one table, each a small function run by a single
// loop over a shared output array filled with a marker value. The other tests cover empty input,
// the name and id lookup, messages kept apart by thread, forcing an instruction set, and results
// that must match bit for bit between threads and between the C caller and the scalar export.
extern "C" int batch_c_caller_robot(double out[3]);

namespace zembra::testing {
namespace {

// Output slots are filled with this and later compared for exact equality, so a write of any other
// value shows up.
constexpr double kUntouched = -12345.0;

// The call is a plain function pointer, which only a lambda without captures converts to; that is
// why the fixture arrays come in as arguments and the other inputs are constants at namespace
// scope.
struct BadCall {
  const char* what;
  int expected_status;
  const char* message_part;
  // Makes the call with the shared fixture arrays; returns the status.
  int (*call)(const double* xyz, const Point3* points, double* out);
};

// Two numbers, although some rows pass a count of 1 or 0: the same array then serves as too few
// parameters and as a full set for FMeta4.
const double kOne[2] = {0.5, 0.5};
const double kBoxMin[3] = {-1, -1, -1};
const double kBoxMax[3] = {1, 1, 1};
// Two boxes' sides along an axis, the second one in order or reversed.
const ZembraInterval kSides[2] = {{-0.1, 0.1}, {0.4, 0.5}};
// Only the second interval runs backwards, from 0.5 to 0.4, so a row can show that a fault past
// the first box is found.
const ZembraInterval kReversedSecond[2] = {{-0.1, 0.1}, {0.5, 0.4}};

// The fixture's eight doubles as two enclosures or two gradients.
ZembraInterval* AsIntervals(double* out) { return reinterpret_cast<ZembraInterval*>(out); }
// Viewing the same doubles through another type lets the one comparison with kUntouched cover the
// calls that write structures too.
ZembraValueGradient* AsGradients(double* out) {
  return reinterpret_cast<ZembraValueGradient*>(out);
}

// Each row aims at one fault and keeps its other arguments usable, so the status and message can
// be traced to that fault. A new row needs a message part that names its own fault.
const BadCall kBadCalls[] = {
    {"unknown id", ZEMBRA_BATCH_UNKNOWN_EXPORT, "id 42",
     [](const double* p, const Point3*, double* out) {
       // One array serves as x, y and z, since the call is refused before the coordinates matter.
       return zembra_batch_evaluate(42, nullptr, 0, 1, p, p, p, out);
     }},
    {"id 0", ZEMBRA_BATCH_UNKNOWN_EXPORT, "id 0",
     [](const double*, const Point3* points, double* out) {
       return zembra_batch_evaluate_points(ZEMBRA_EXPORT_UNKNOWN, nullptr, 0, 1, points, out);
     }},
    {"null x", ZEMBRA_BATCH_NULL_ARRAY, "null x",
     [](const double* p, const Point3*, double* out) {
       return zembra_batch_evaluate(ZEMBRA_EXPORT_FOCT, nullptr, 0, 1, nullptr, p, p, out);
     }},
    {"null z", ZEMBRA_BATCH_NULL_ARRAY, "null z",
     [](const double* p, const Point3*, double* out) {
       return zembra_batch_evaluate(ZEMBRA_EXPORT_FOCT, nullptr, 0, 1, p, p, nullptr, out);
     }},
    {"null result", ZEMBRA_BATCH_NULL_ARRAY, "null result",
     [](const double* p, const Point3*, double*) {
       return zembra_batch_evaluate(ZEMBRA_EXPORT_FROBOT, nullptr, 0, 1, p, p, p, nullptr);
     }},
    {"null points", ZEMBRA_BATCH_NULL_ARRAY, "null point",
     [](const double*, const Point3*, double* out) {
       return zembra_batch_evaluate_points(ZEMBRA_EXPORT_FNIHON, nullptr, 0, 1, nullptr, out);
     }},
    {"morph without parameters", ZEMBRA_BATCH_MISSING_PARAMETERS, "FMeta2CR reads 1",
     [](const double* p, const Point3*, double* out) {
       // Null with a count of 0 is the plain-model form, so the fault here is the count and the
       // message says how many the export reads. The next row claims one parameter but passes
       // null, and expects the message to speak of the array.
       return zembra_batch_evaluate(ZEMBRA_EXPORT_FMETA2CR, nullptr, 0, 1, p, p, p, out);
     }},
    {"null parameters with a count", ZEMBRA_BATCH_MISSING_PARAMETERS, "null array",
     [](const double* p, const Point3*, double* out) {
       return zembra_batch_evaluate(ZEMBRA_EXPORT_FMETA2NL, nullptr, 1, 1, p, p, p, out);
     }},
    {"FMeta4 with one parameter", ZEMBRA_BATCH_MISSING_PARAMETERS, "FMeta4 reads 2",
     [](const double*, const Point3* points, double* out) {
       // The array holds two numbers but the count says one: the call has to go by the count.
       return zembra_batch_evaluate_points(ZEMBRA_EXPORT_FMETA4, kOne, 1, 1, points, out);
     }},
    {"grid without a box", ZEMBRA_BATCH_BAD_GRID, "null box",
     [](const double*, const Point3*, double* out) {
       return zembra_batch_sample_grid(ZEMBRA_EXPORT_FOCT, nullptr, 0, nullptr, kBoxMax, 1, 1, 1, 0,
                                       out);
     }},
    {"grid too large to address", ZEMBRA_BATCH_BAD_GRID, "points",
     [](const double*, const Point3*, double* out) {
       // With n the largest size_t halved, n times n wraps round to exactly 1. A plain
       // multiplication would therefore see a one-point grid and accept it; the check has to
       // notice the overflow itself.
       const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
       return zembra_batch_sample_grid(ZEMBRA_EXPORT_FOCT, nullptr, 0, kBoxMin, kBoxMax, huge, huge,
                                       1, 0, out);
     }},
    {"grid with negative threads", ZEMBRA_BATCH_BAD_GRID, "-3 threads",
     [](const double*, const Point3*, double* out) {
       // Negative thread counts are refused, while the 0 used in the other grid rows is a valid
       // value.
       return zembra_batch_sample_grid(ZEMBRA_EXPORT_FOCT, nullptr, 0, kBoxMin, kBoxMax, 1, 1, 1,
                                       -3, out);
     }},
    {"grid into null", ZEMBRA_BATCH_NULL_ARRAY, "null result",
     [](const double*, const Point3*, double*) {
       // The parameters are complete here (count 2), which leaves the null result as the only
       // fault.
       return zembra_batch_sample_grid(ZEMBRA_EXPORT_FMETA4, kOne, 2, kBoxMin, kBoxMax, 2, 2, 2, 0,
                                       nullptr);
     }},
    {"grid of a morph without parameters", ZEMBRA_BATCH_MISSING_PARAMETERS, "FMeta2CL",
     [](const double*, const Point3*, double* out) {
       // A non-null array with a count of 0 still counts as no parameters.
       return zembra_batch_sample_grid(ZEMBRA_EXPORT_FMETA2CL, kOne, 0, kBoxMin, kBoxMax, 1, 1, 1,
                                       0, out);
     }},
    {"enclosure of an unknown id", ZEMBRA_BATCH_UNKNOWN_EXPORT,
     "zembra_batch_enclose: no export has id 12",
     [](const double*, const Point3*, double* out) {
       // One past the last ordinal, 11, so this tests the upper edge of the id range; the gradient
       // row with -1 tests below the lower one.
       return zembra_batch_enclose(12, nullptr, 0, 2, kSides, kSides, kSides, AsIntervals(out));
     }},
    {"enclosure with a null y", ZEMBRA_BATCH_NULL_ARRAY, "null y array for 2 boxes",
     [](const double*, const Point3*, double* out) {
       return zembra_batch_enclose(ZEMBRA_EXPORT_FOCT, nullptr, 0, 2, kSides, nullptr, kSides,
                                   AsIntervals(out));
     }},
    {"enclosure into null", ZEMBRA_BATCH_NULL_ARRAY, "null result",
     [](const double*, const Point3*, double*) {
       return zembra_batch_enclose(ZEMBRA_EXPORT_FROBOT, nullptr, 0, 2, kSides, kSides, kSides,
                                   nullptr);
     }},
    {"enclosure of FMeta4 with one parameter", ZEMBRA_BATCH_MISSING_PARAMETERS, "FMeta4 reads 2",
     [](const double*, const Point3*, double* out) {
       return zembra_batch_enclose(ZEMBRA_EXPORT_FMETA4, kOne, 1, 2, kSides, kSides, kSides,
                                   AsIntervals(out));
     }},
    // The first box is good, and is not written either.
    {"enclosure of a reversed box", ZEMBRA_BATCH_BAD_BOX, "box 1 has z from 0.5 to 0.4",
     [](const double*, const Point3*, double* out) {
       // Boxes are numbered from 0 in the message, so the reversed second one is box 1. As nothing
       // may be written for box 0 either, all boxes have to be checked before the first result is
       // stored.
       return zembra_batch_enclose(ZEMBRA_EXPORT_FNIHON, nullptr, 0, 2, kSides, kSides,
                                   kReversedSecond, AsIntervals(out));
     }},
    {"gradient of an unknown id", ZEMBRA_BATCH_UNKNOWN_EXPORT,
     "zembra_batch_value_and_gradient: no export has id -1",
     [](const double* p, const Point3*, double* out) {
       return zembra_batch_value_and_gradient(-1, nullptr, 0, 1, p, p, p, AsGradients(out));
     }},
    {"gradient with a null x", ZEMBRA_BATCH_NULL_ARRAY, "null x array for 1 points",
     [](const double* p, const Point3*, double* out) {
       return zembra_batch_value_and_gradient(ZEMBRA_EXPORT_FROB_LET, nullptr, 0, 1, nullptr, p, p,
                                              AsGradients(out));
     }},
    {"gradient of a morph without parameters", ZEMBRA_BATCH_MISSING_PARAMETERS, "FMeta2RL reads 1",
     [](const double* p, const Point3*, double* out) {
       return zembra_batch_value_and_gradient(ZEMBRA_EXPORT_FMETA2RL, nullptr, 0, 1, p, p, p,
                                              AsGradients(out));
     }},
};

TEST(BatchApi, BadArgumentsGiveStatusAndMessageAndWriteNothing) {
  // One element is enough, as the rows that read these arrays pass a count of 1.
  const double coordinates[1] = {0.1};
  const Point3 points[1] = {{0.1, 0.1, 0.1}};
  for (const BadCall& bad : kBadCalls) {
    double out[8];
    // Refilled for each row, so a stray write by one call cannot be blamed on the next.
    for (double& value : out) value = kUntouched;
    EXPECT_EQ(bad.call(coordinates, points, out), bad.expected_status) << bad.what;
    // Copied into a string at once, because the next call may change the text behind the pointer.
    // The checks are EXPECT and carry the row's name, so one failing row does not hide the rest.
    const std::string message = zembra_batch_last_error();
    EXPECT_NE(message.find(bad.message_part), std::string::npos)
        << bad.what << ": '" << message << "'";
    for (double value : out) EXPECT_EQ(value, kUntouched) << bad.what;
  }
}

TEST(BatchApi, EmptyCallsAcceptNullArraysAndClearTheMessage) {
  // An unknown id fails even with a count of 0. The call is here to leave a message behind:
  // without one, the later check that a good call clears it would prove nothing, hence the ASSERT.
  zembra_batch_evaluate(42, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_STRNE(zembra_batch_last_error(), "");
  EXPECT_EQ(
      zembra_batch_evaluate(ZEMBRA_EXPORT_FOCT, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr),
      ZEMBRA_BATCH_OK);
  EXPECT_STREQ(zembra_batch_last_error(), "");
  // Only the arrays may be null when the count is 0; the morph still gets its two parameters.
  EXPECT_EQ(zembra_batch_evaluate_points(ZEMBRA_EXPORT_FMETA4, kOne, 2, 0, nullptr, nullptr),
            ZEMBRA_BATCH_OK);
  // One zero side makes the grid empty, 4 * 0 * 4 = 0 points, so the null result is accepted.
  EXPECT_EQ(zembra_batch_sample_grid(ZEMBRA_EXPORT_FROBOT, nullptr, 0, kBoxMin, kBoxMax, 4, 0, 4, 0,
                                     nullptr),
            ZEMBRA_BATCH_OK);
  EXPECT_EQ(
      zembra_batch_enclose(ZEMBRA_EXPORT_FOCT, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr),
      ZEMBRA_BATCH_OK);
  EXPECT_EQ(zembra_batch_value_and_gradient(ZEMBRA_EXPORT_FMETA4, kOne, 2, 0, nullptr, nullptr,
                                            nullptr, nullptr),
            ZEMBRA_BATCH_OK);
}

TEST(BatchApi, ExportsByNameAndTheirParameterCounts) {
  for (const ExportName& name : kExportNames) {
    const int id = zembra_batch_export_id(name.name);
    // Ids start at 1 because 0 is the unknown export, which is also what a failed lookup returns.
    EXPECT_GE(id, 1) << name.name;
    EXPECT_EQ(zembra_batch_parameter_count(id), name.parameter_count) << name.name;
  }
  // Ids are the ordinals: ascending byte order of the names.
  EXPECT_EQ(zembra_batch_export_id("FRob_let"), 10);
  EXPECT_EQ(zembra_batch_export_id("FRobot"), 11);
  // The lookup is exact: an empty name, another letter case, a trailing space and a name that
  // merely resembles an export are all refused.
  for (const char* unknown : {"", "foct", "FOct ", "FMeta3"}) {
    EXPECT_EQ(zembra_batch_export_id(unknown), ZEMBRA_EXPORT_UNKNOWN) << unknown;
    EXPECT_NE(std::string(zembra_batch_last_error()).find("no export"), std::string::npos);
  }
  EXPECT_EQ(zembra_batch_export_id(nullptr), ZEMBRA_EXPORT_UNKNOWN);
  EXPECT_EQ(zembra_batch_parameter_count(0), -1);
}

TEST(BatchApi, MessagesBelongToTheCallingThread) {
  zembra_batch_evaluate(42, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Starts with a text that no check expects, so the test also fails if the other thread never
  // stores its message.
  std::string seen_elsewhere = "unset";
  std::thread other([&] { seen_elsewhere = zembra_batch_last_error(); });
  // The join must come before the string is read, as the other thread writes it.
  other.join();
  EXPECT_EQ(seen_elsewhere, "");
  EXPECT_STRNE(zembra_batch_last_error(), "");
}

TEST(BatchApi, ForcingAnUnsupportedInstructionSetFailsAndChangesNothing) {
  const int before = zembra_batch_active_isa();
  EXPECT_EQ(zembra_batch_force_isa(99), ZEMBRA_BATCH_UNSUPPORTED_ISA);
  EXPECT_NE(std::string(zembra_batch_last_error()).find("unknown"), std::string::npos);
  for (int isa = ZEMBRA_ISA_PORTABLE; isa <= ZEMBRA_ISA_AVX512; ++isa) {
    // Forcing a supported set would succeed and change the active one, so those are skipped; on a
    // machine that supports them all, only the id 99 above is tested.
    if (zembra_batch_isa_supported(isa)) continue;
    EXPECT_EQ(zembra_batch_force_isa(isa), ZEMBRA_BATCH_UNSUPPORTED_ISA)
        << zembra_batch_isa_name(isa);
  }
  EXPECT_EQ(zembra_batch_active_isa(), before);
}

TEST(BatchApi, ConcurrentCallsGiveTheSerialResults) {
  // 37 is no multiple of 2, 4 or 8 (it is 4 * 8 + 5), so working in groups of those sizes leaves
  // points over at the end.
  constexpr std::size_t kCount = 37;
  std::vector<Point3> points(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    // Over the 37 points x runs from -0.9 to 0.9 and y from 0.3 down to -0.42, so neighbouring
    // results come from different places.
    points[i] = {0.05 * static_cast<double>(i) - 0.9, 0.3 - 0.02 * static_cast<double>(i), 0.1};
  }
  const double s_u[2] = {0.25, 0.5};
  std::vector<double> serial(kCount);
  ASSERT_EQ(zembra_batch_evaluate_points(ZEMBRA_EXPORT_FMETA4, s_u, 2, kCount, points.data(),
                                         serial.data()),
            ZEMBRA_BATCH_OK);
  // Each thread has its own buffer, sized before any thread starts, so the only things shared are
  // inputs that nobody changes.
  std::vector<std::vector<double>> results(8, std::vector<double>(kCount));
  std::vector<std::thread> threads;
  for (std::vector<double>& result : results) {
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        // A failing call before each good one makes the threads set and clear their messages while
        // the others are evaluating.
        zembra_batch_evaluate(-1, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        zembra_batch_evaluate_points(ZEMBRA_EXPORT_FMETA4, s_u, 2, kCount, points.data(),
                                     result.data());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<double>& result : results) {
    // Compares bits, not values: 0.0 and -0.0 would count as different, and equal NaN patterns as
    // the same.
    EXPECT_EQ(std::memcmp(result.data(), serial.data(), kCount * sizeof(double)), 0);
  }
}

TEST(BatchApi, CHostGetsTheScalarExportsValues) {
  double out[3];
  ASSERT_EQ(batch_c_caller_robot(out), ZEMBRA_BATCH_OK);
  // These must be the points that the C function evaluates, in the same order, since out[i] is
  // compared with the export's value at points[i].
  const Point3 points[3] = {{0.0, 0.0, 0.45}, {0.1, 0.2, 0.0}, {5.0, 5.0, 5.0}};
  for (int i = 0; i < 3; ++i) {
    // FRobot has no parameters, so null is passed for them, and the result must match the batch
    // value to the last bit.
    const double expected = FRobot(nullptr, &points[i]);
    EXPECT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0) << i;
  }
}

}  // namespace
}  // namespace zembra::testing
