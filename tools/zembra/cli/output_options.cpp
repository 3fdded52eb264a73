/*
 * Settles where a command's output goes and how the summary line names it. ChooseOutput comes
 * first; the other helpers compare its result with "-", so they need that path and not the raw -o
 * text, which is empty when the option is left out.
 */
#include "cli/output_options.h"

#include <unistd.h>

#include <algorithm>

#include "cli/shape_options.h"
#include "toolkit/core/error.h"
#include "toolkit/io/atomic_output.h"

namespace zembra::cli {

using namespace zembra::toolkit;

CLI::Option* AddOutputOption(CLI::App& command, std::string& path, const std::string& help) {
  return command
      .add_option("-o,--output", path,
                  help +
                      "; left out: standard output when it is a pipe or a file, else a file "
                      "named after the shape and its parameters here (e.g. cr-0.5)")
      ->type_name("FILE")
      ->check(NonEmptyPath());
}

std::string ChooseOutput(const std::string& given, const std::string& default_name) {
  if (!given.empty()) return given;
  // isatty gives 1 for a terminal alone; a pipe, a file or a failed query all lead to standard
  // output.
  return isatty(STDOUT_FILENO) == 1 ? default_name : std::string(kStandardOutputPath);
}

bool ToStandardOutput(const std::string& path) { return path == kStandardOutputPath; }

std::FILE* SummaryStream(const std::string& output_path) {
  return ToStandardOutput(output_path) ? stderr : stdout;
}

std::string ShownPath(const std::string& output_path) {
  if (ToStandardOutput(output_path)) return "standard output";
  const bool plain = std::none_of(output_path.begin(), output_path.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  return plain ? output_path : Quoted(output_path);
}

void CheckTerminalOutput(const std::string& output_path, bool binary) {
  if (binary && ToStandardOutput(output_path) && isatty(STDOUT_FILENO) == 1) {
    throw UsageError("standard output is a terminal: redirect it to write the binary output there");
  }
}

}  // namespace zembra::cli
