// A parallel loop over independent items on plain threads. Each item writes
// only its own output, so results never depend on the thread count or on
// which thread took which item.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zembra::tool::picture {

/// The thread count to use for `requested` (0 means every core): at least 1,
/// and no more than a few per core, since more only costs memory.
inline int ResolveThreads(int requested) {
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  if (requested > 0) return std::min(requested, 4 * cores);
  return cores;
}

/// Calls work(i) for every i in [0, count) on up to `threads` threads, items
/// handed out in order; rethrows the first exception once all threads stop.
inline void ParallelFor(int count, int threads, const std::function<void(int)>& work) {
  const int workers = std::max(1, std::min(ResolveThreads(threads), count));
  if (workers == 1) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto run = [&] {
    for (int i = next++; i < count && !failed; i = next++) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < workers; ++t) pool.emplace_back(run);
  run();
  for (std::thread& thread : pool) thread.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace zembra::tool::picture
