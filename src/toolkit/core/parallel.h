// The one thread policy and the one parallel loop of the toolkit. Items are
// handed out one at a time in order, and each item writes only its own
// results, so the output never depends on the thread count or on which
// thread took which item. Plain threads rather than OpenMP, so that
// ThreadSanitizer sees every synchronisation (libgomp is not instrumented).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zembra::toolkit {

/// Every core the machine offers, at least 1.
inline int AllCores() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

/// The thread count for a request: 0 (or less) means every core, and a
/// request past the machine's cores is capped at them, since more threads
/// only cost memory (every worker has its own scratch).
inline int ResolveThreads(int requested) {
  const int cores = AllCores();
  return requested > 0 ? std::min(requested, cores) : cores;
}

/// Calls work(item, worker) for every item in [0, count) on up to
/// ResolveThreads(threads) threads; worker is in [0, ResolveThreads(threads))
/// and indexes per-thread scratch. Rethrows the first exception once every
/// thread has stopped; the other items are then left undone.
template <class Work>
void ParallelFor(std::int64_t count, int threads, const Work& work) {
  const int workers = static_cast<int>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(ResolveThreads(threads), count)));
  if (workers == 1) {
    for (std::int64_t i = 0; i < count; ++i) work(i, 0);
    return;
  }
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto run = [&](int worker) {
    for (std::int64_t i = next++; i < count && !failed; i = next++) {
      try {
        work(i, worker);
      } catch (...) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!error) error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers - 1));
  for (int t = 1; t < workers; ++t) pool.emplace_back(run, t);
  run(0);
  for (std::thread& thread : pool) thread.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace zembra::toolkit
