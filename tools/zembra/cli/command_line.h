// The whole command line, as main() runs it: parse, run the subcommand,
// report. Bad input of any kind (unknown command or shape, wrong
// parameters, a bad box, an unwritable path, a library without the export,
// ...) gives one line on stderr and exit status 2, and leaves no output file
// behind; output that cannot be written to standard output, or a summary
// line that cannot be written to stderr, gives status 1.
#pragma once

namespace zembra::cli {

/// Runs `zembra` with these arguments (argv[0] is the program's name) and
/// returns its exit status: 0, 1 or 2. Never throws.
int RunCommandLine(int argc, char** argv);

}  // namespace zembra::cli
