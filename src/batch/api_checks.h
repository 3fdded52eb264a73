// What every C entry point of the batch library shares: the calling thread's
// last message, and the check of an export and its parameters.
#pragma once

#include <cstddef>

#include "boundary/export_table.h"

namespace zembra::batch {

/// Clears the calling thread's message; returns ZEMBRA_BATCH_OK.
int Succeed();

/// Makes `format` the calling thread's message; returns `status`.
__attribute__((format(printf, 2, 3))) int Fail(int status, const char* format, ...);

/// The calling thread's last message: "" after a success.
const char* LastError();

/// The export with C id `id`, or null.
const ExportEntry* FindExport(int id);

/// Checks the export and its parameters for the entry point `function`; on
/// success *entry is the export and the result ZEMBRA_BATCH_OK.
int CheckExport(const char* function, int export_id, const double* parameters,
                std::size_t parameter_count, const ExportEntry** entry);

}  // namespace zembra::batch
