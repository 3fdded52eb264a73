// Where a command's output goes: a file, or standard output for "-o -"
// (the summary line then goes to stderr, so that it never mixes with the
// output's bytes), and the checks on the path before any work starts.
#pragma once

#include <cstdio>
#include <string>

namespace zembra::cli {

/// True when the path is "-", standard output.
bool ToStandardOutput(const std::string& path);

/// Where the summary line goes: stdout, or stderr when the output itself
/// goes to standard output.
std::FILE* SummaryStream(const std::string& output_path);

/// The path as the summary line shows it: "standard output" for "-", quoted
/// when it holds control characters.
std::string ShownPath(const std::string& output_path);

/// Throws UsageError when binary bytes would go to standard output while
/// it is a terminal.
void CheckTerminalOutput(const std::string& output_path, bool binary);

}  // namespace zembra::cli
