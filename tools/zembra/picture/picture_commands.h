// The picture commands (render, slice, animate), added to the tool's app by
// main.cpp. They build on the shape options (cli/shape_options.h), the field
// sources (field/field_factory.h), atomic output (io/atomic_output.h), the
// progress reporter (common/progress.h) and report bad input by throwing
// UsageError (common/usage_error.h): main prints it on one line and exits 2.
#pragma once

#include <CLI/CLI.hpp>

namespace zembra::tool {

/// Adds the picture subcommands to `app`.
void AddPictureCommands(CLI::App& app);

}  // namespace zembra::tool
