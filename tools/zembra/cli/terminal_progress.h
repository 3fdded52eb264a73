// Progress of long work on stderr, only when stderr is a terminal: one line,
// "label: done/total (percent)", rewritten in place at most ten times a
// second and cleared when the work ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "toolkit/core/work.h"

namespace zembra::cli {

/// Shows the toolkit's progress fractions as `units` units of `label`.
class TerminalProgress {
 public:
  TerminalProgress(std::string label, std::uint64_t units);
  /// Clears the line if anything was shown.
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  /// The callback to hand to the toolkit (empty when stderr is no terminal).
  toolkit::ProgressCallback Callback();
  /// Clears the line now (idempotent).
  void Finish();

 private:
  void Show(double fraction);

  std::string label_;
  std::uint64_t units_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point next_show_;
};

}  // namespace zembra::cli
