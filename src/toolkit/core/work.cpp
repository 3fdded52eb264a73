/*
 * Carries cancellation and progress between long work and its caller. Threads sharing a tracker
 * add units to one atomic counter; each Advance tests the caller's flag, then reports if the count
 * has reached a new thousandth. A tracker's reports run under its mutex, so they never overlap.
 * Finish belongs after the last Advance, since it marks everything as reported.
 */
#include "toolkit/core/work.h"

#include <algorithm>

#include "toolkit/core/error.h"

namespace zembra::toolkit::inline core {

// At least one unit keeps the divisions by total_ defined for empty work. The control is held by
// reference, so it must outlive the tracker.
WorkTracker::WorkTracker(const WorkControl& control, std::uint64_t total)
    : control_(control), total_(std::max<std::uint64_t>(1, total)) {}

void ThrowIfCancelled(const WorkControl& work) {
  if (work.cancel != nullptr && work.cancel->load(std::memory_order_relaxed)) throw Cancelled();
}

WorkControl PartOfWork(const WorkControl& work, double start, double end) {
  if (!work.progress) return CancelOnly(work);
  return {[progress = work.progress, start, end](double fraction) {
            // A finished part gives end itself, since the sum could round to a neighbouring value.
            progress(fraction == 1.0 ? end : start + (end - start) * fraction);
          },
          work.cancel};
}

void WorkTracker::CheckCancelled() const { ThrowIfCancelled(control_); }

void WorkTracker::Advance(std::uint64_t units) {
  CheckCancelled();
  if (!control_.progress) return;
  const std::uint64_t done = std::min(total_, done_ += units);
  // Report each new thousandth once; a thread that finds the callback busy
  // leaves that report to the next one.
  const std::uint64_t permille = done * 1000 / total_;
  std::uint64_t reported = reported_permille_.load(std::memory_order_relaxed);
  if (permille <= reported) return;
  std::unique_lock<std::mutex> lock(report_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Read again under the lock: another thread may have reported this thousandth or a later one
  // meanwhile, and fractions must rise.
  reported = reported_permille_.load(std::memory_order_relaxed);
  if (permille <= reported) return;
  reported_permille_.store(permille, std::memory_order_relaxed);
  control_.progress(static_cast<double>(done) / static_cast<double>(total_));
}

void WorkTracker::Finish() {
  if (!control_.progress) return;
  std::lock_guard<std::mutex> lock(report_mutex_);
  reported_permille_.store(1000, std::memory_order_relaxed);
  control_.progress(1.0);
}

}  // namespace zembra::toolkit::inline core
