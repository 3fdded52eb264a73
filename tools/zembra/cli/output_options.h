// Where a command's output goes: a file, or standard output for "-o -"
// (the summary line then goes to stderr, so that it never mixes with the
// output's bytes), and the checks on the path before any work starts.
// Without -o the output goes to standard output when that is a pipe or a
// file (zembra mesh robot | viewer, zembra mesh robot > robot.stl), and
// otherwise, at a terminal, to a file named after the shape in the current
// folder (robot.stl, cr-0.5.stl), replaced whole if it is there, as with -o.
#pragma once

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

namespace zembra::cli {

/// Adds -o/--output FILE to `command`; `path` stays empty when it is left
/// out. `help` says what the file is; the rule without -o is added to it.
CLI::Option* AddOutputOption(CLI::App& command, std::string& path, const std::string& help);

/// The path to write: `given` (from -o) if any; else standard output ("-")
/// when it is not a terminal, else `default_name`.
std::string ChooseOutput(const std::string& given, const std::string& default_name);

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
