// The C entry points for enclosures and gradients: check the arguments, build
// a job, and hand it to the active instruction set's kernel, as the value
// entry points do.
#include <cstddef>

#include "batch/api_checks.h"
#include "batch/dispatch.h"
#include "batch/enclosure_gradient_job.h"
#include "zembra/batch.h"

namespace zembra::batch {

namespace {

// ZEMBRA_BATCH_OK when every axis of the n boxes has lo ≤ hi or a NaN end,
// else the fault for the first that does not.
int CheckBoxes(std::size_t n, const ZembraInterval* x, const ZembraInterval* y,
               const ZembraInterval* z) {
  const ZembraInterval* axes[3] = {x, y, z};
  for (std::size_t i = 0; i < n; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const ZembraInterval& side = axes[axis][i];
      if (side.lo > side.hi) {
        return Fail(ZEMBRA_BATCH_BAD_BOX,
                    "zembra_batch_enclose: box %zu has %c from %.17g to %.17g", i, "xyz"[axis],
                    side.lo, side.hi);
      }
    }
  }
  return ZEMBRA_BATCH_OK;
}

// The name of the first null array among x, y, z and the result, or null.
const char* NullArray(const void* x, const void* y, const void* z, const void* out) {
  return x == nullptr     ? "x"
         : y == nullptr   ? "y"
         : z == nullptr   ? "z"
         : out == nullptr ? "result"
                          : nullptr;
}

}  // namespace

}  // namespace zembra::batch

using namespace zembra::batch;
using zembra::ExportEntry;

extern "C" {

ZEMBRA_BATCH_API int zembra_batch_enclose(int export_id, const double* parameters,
                                          size_t parameter_count, size_t n, const ZembraInterval* x,
                                          const ZembraInterval* y, const ZembraInterval* z,
                                          ZembraInterval* out) {
  const ExportEntry* entry = nullptr;
  if (int status =
          CheckExport("zembra_batch_enclose", export_id, parameters, parameter_count, &entry)) {
    return status;
  }
  if (n == 0) return Succeed();
  if (const char* missing = NullArray(x, y, z, out)) {
    return Fail(ZEMBRA_BATCH_NULL_ARRAY, "zembra_batch_enclose: a null %s array for %zu boxes",
                missing, n);
  }
  if (int status = CheckBoxes(n, x, y, z)) return status;
  EnclosureJob job;
  job.export_id = export_id;
  job.parameters = parameters;
  job.count = n;
  job.x = x;
  job.y = y;
  job.z = z;
  job.out = out;
  ActiveEnclosureKernel()(job);
  return Succeed();
}

ZEMBRA_BATCH_API int zembra_batch_value_and_gradient(int export_id, const double* parameters,
                                                     size_t parameter_count, size_t n,
                                                     const double* x, const double* y,
                                                     const double* z, ZembraValueGradient* out) {
  const ExportEntry* entry = nullptr;
  if (int status = CheckExport("zembra_batch_value_and_gradient", export_id, parameters,
                               parameter_count, &entry)) {
    return status;
  }
  if (n == 0) return Succeed();
  if (const char* missing = NullArray(x, y, z, out)) {
    return Fail(ZEMBRA_BATCH_NULL_ARRAY,
                "zembra_batch_value_and_gradient: a null %s array for %zu points", missing, n);
  }
  GradientJob job;
  job.export_id = export_id;
  job.parameters = parameters;
  job.count = n;
  job.x = x;
  job.y = y;
  job.z = z;
  job.out = out;
  ActiveGradientKernel()(job);
  return Succeed();
}

}  // extern "C"
