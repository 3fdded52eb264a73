// Progress of long work on stderr, only when stderr is a terminal: one line,
// "mesh robot  [=========>          ]  45%  12 s left", rewritten in place at
// most ten times a second and cleared when the work ends.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "toolkit/core/work.h"

namespace zembra::cli {

/// The progress line for work `name` that is `fraction` done after
/// `elapsed_seconds`, fitted to a terminal `columns` wide: the name, a bar,
/// the whole percent done (100 only when done) and, once a rate can be
/// told (from 1 % done and half a second on), the time left at that rate.
std::string ProgressLine(std::string_view name, double fraction, double elapsed_seconds,
                         int columns);

/// Shows the toolkit's progress fractions as a bar labelled `name`.
class TerminalProgress {
 public:
  explicit TerminalProgress(std::string name);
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

  std::string name_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_show_;
};

}  // namespace zembra::cli
