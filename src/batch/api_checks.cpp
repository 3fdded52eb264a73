// The batch entry points' shared checks and messages.
#include "batch/api_checks.h"

#include <cstdarg>
#include <cstdio>

#include "zembra/batch.h"

namespace zembra::batch {

namespace {

// The calling thread's last message; a fixed buffer, so that reporting a
// fault can never fail itself.
thread_local char last_error[256] = "";

}  // namespace

int Succeed() {
  last_error[0] = '\0';
  return ZEMBRA_BATCH_OK;
}

// Text beyond 255 characters is cut off, and the buffer stays terminated. Returning the status
// lets a caller report and leave in one statement.
int Fail(int status, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(last_error, sizeof last_error, format, arguments);
  va_end(arguments);
  return status;
}

// Points into the thread's own buffer, so the text changes with that thread's next Succeed or
// Fail; copy it to keep it.
const char* LastError() { return last_error; }

const ExportEntry* FindExport(int id) {
  // Ids start at 1. The range test comes before the cast, so ExportEntryOf sees only ids the table
  // holds.
  if (id < 1 || id > static_cast<int>(kExportTable.size())) return nullptr;
  return &ExportEntryOf(static_cast<ExportId>(id));
}

int CheckExport(const char* function, int export_id, const double* parameters,
                std::size_t parameter_count, const ExportEntry** entry) {
  *entry = FindExport(export_id);
  if (*entry == nullptr) {
    return Fail(ZEMBRA_BATCH_UNKNOWN_EXPORT, "%s: no export has id %d", function, export_id);
  }
  const std::size_t needed = static_cast<std::size_t>((*entry)->parameter_count);
  // An export without parameters accepts a null array. Extra parameters pass too: 3 given where 2
  // are needed is fine, 1 is not.
  if (needed > 0 && (parameters == nullptr || parameter_count < needed)) {
    return Fail(ZEMBRA_BATCH_MISSING_PARAMETERS, "%s: %.*s reads %zu parameter(s), got %zu%s",
                function, static_cast<int>((*entry)->name.size()), (*entry)->name.data(), needed,
                parameters == nullptr ? 0 : parameter_count,
                parameters == nullptr ? " (null array)" : "");
  }
  return ZEMBRA_BATCH_OK;
}

}  // namespace zembra::batch
