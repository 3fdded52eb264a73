// The one error the tool reports to its user: bad input. main() prints its
// message on one line to stderr and exits with status 2; whoever throws it
// leaves no output file behind (see io/atomic_output.h).
#pragma once

#include <stdexcept>
#include <string>

namespace zembra::tool {

/// Bad input from the command line or the environment (a file, a library):
/// the message names the problem in one line, without a trailing newline.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

/// The exit status for bad input.
inline constexpr int kUsageErrorExitStatus = 2;

}  // namespace zembra::tool
