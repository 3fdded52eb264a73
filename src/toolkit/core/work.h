// What a caller hands to long work (meshing, rendering, slicing,
// animating, writing files): a progress callback and a cancellation flag.
// Work checks the flag between small pieces (a brick, a tile, a row, a few
// thousand triangles of a file), so setting it stops the work within a
// fraction of a second with Cancelled, and nothing is written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zembra::toolkit::inline core {

/// Called with the fraction of the work done, in [0, 1], rising; from any
/// thread, but never two calls at once.
using ProgressCallback = std::function<void(double fraction)>;

/// How the caller follows and stops long work. Both parts are optional.
struct WorkControl {
  ProgressCallback progress;
  /// Set (from any thread) to stop the work with Cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

/// Throws Cancelled when the caller has set work.cancel: for work that
/// checks between its pieces without counting them.
void ThrowIfCancelled(const WorkControl& work);

/// The control with the same cancellation flag and no progress: for a part
/// of the work whose own progress would not rise with the whole's.
inline WorkControl CancelOnly(const WorkControl& work) { return {{}, work.cancel}; }

/// The control for one part of the work, whose progress runs from `start`
/// to `end` of the whole's (0 ≤ start ≤ end ≤ 1), with the same
/// cancellation flag: for work in steps that each report their own.
WorkControl PartOfWork(const WorkControl& work, double start, double end);

/// Counts units of work done, reports them as fractions and checks for
/// cancellation; shared by the threads of one piece of work.
class WorkTracker {
 public:
  /// Tracks `total` units (at least 1 is assumed) for `control`.
  WorkTracker(const WorkControl& control, std::uint64_t total);
  WorkTracker(const WorkTracker&) = delete;
  WorkTracker& operator=(const WorkTracker&) = delete;

  /// Throws Cancelled when the caller has set the flag.
  void CheckCancelled() const;
  /// Records `units` more done, reports progress now and then, and checks
  /// for cancellation; any thread.
  void Advance(std::uint64_t units = 1);
  /// Reports the whole work done.
  void Finish();

 private:
  const WorkControl& control_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> reported_permille_{0};
  std::mutex report_mutex_;
};

}  // namespace zembra::toolkit::inline core
