// Progress on stderr, only when stderr is a terminal: a single line that is
// rewritten in place and cleared when the work ends. Safe to call from many
// threads; updates are throttled so that reporting costs nothing measurable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace zembra::tool {

/// Reports "label: done/total (percent)" on a terminal's stderr; silent otherwise.
class ProgressReporter {
 public:
  /// Starts reporting `label` for `total` units of work (total ≥ 1).
  ProgressReporter(std::string label, std::uint64_t total);
  /// Clears the line if anything was shown.
  ~ProgressReporter();
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  /// Records `units` more units done; may be called from any thread.
  void Advance(std::uint64_t units = 1);
  /// Clears the line now (idempotent).
  void Finish();

  /// True when stderr is a terminal (the only case anything is shown).
  static bool Enabled();

 private:
  void Show(std::uint64_t done);

  std::string label_;
  std::uint64_t total_;
  bool enabled_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::int64_t> next_show_ns_{0};
  std::mutex show_mutex_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace zembra::tool
