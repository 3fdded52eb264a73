// The one thread policy and the one parallel loop of the toolkit (with its
// form over runs of small items). Items are handed out in order, and each
// item writes only its own results, so the output never depends on the
// thread count or on which thread took which item. The threads are the
// process's worker pool (worker_pool.h), which stays between loops. Plain
// threads rather than OpenMP, so that ThreadSanitizer sees every
// synchronisation (libgomp is not instrumented) and a thread that cannot be
// started is one thread fewer, where libgomp ends the process.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "toolkit/core/worker_pool.h"

namespace zembra::toolkit::inline core {

/// The thread count for a request: 0 (or less) means every CPU the process
/// may use (its affinity mask, within its cgroup's CPU quota:
/// process::UsableCpus, the figure the batch library follows too), and a
/// request past those CPUs is capped at them, since more threads only cost
/// memory (every worker has its own scratch). Under an address-space limit
/// the count is held, too, to the threads whose stacks and allocator arenas
/// fit in half of what the limit leaves (ThreadAddressSpaceBytes each).
int ResolveThreads(int requested);

namespace detail {
// Whether this thread runs the items of a loop on several threads.
inline thread_local bool in_parallel_loop = false;

// Marks this thread as running a parallel loop's items while it lives.
class ParallelLoopScope {
 public:
  ParallelLoopScope() : outer_(in_parallel_loop) { in_parallel_loop = true; }
  ~ParallelLoopScope() { in_parallel_loop = outer_; }
  ParallelLoopScope(const ParallelLoopScope&) = delete;
  ParallelLoopScope& operator=(const ParallelLoopScope&) = delete;

 private:
  bool outer_;
};
}  // namespace detail

/// Calls work(item, worker) for every item in [0, count) on up to
/// ResolveThreads(threads) threads; worker is in [0, ResolveThreads(threads))
/// and indexes per-thread scratch. A loop inside the items of a loop that
/// runs on several threads runs on its caller's thread alone: the outer loop
/// holds the CPUs already, and threads of threads would only compete for
/// them and for address space. A thread that cannot be started (no address
/// space for its stack, a limit on threads) means fewer threads: the others
/// take its items. Rethrows the first exception once every thread has
/// stopped; the other items are then left undone.
template <class Work>
void ParallelFor(std::int64_t count, int threads, const Work& work) {
  const int workers = detail::in_parallel_loop
                          ? 1
                          : static_cast<int>(std::max<std::int64_t>(
                                1, std::min<std::int64_t>(ResolveThreads(threads), count)));
  if (workers == 1) {
    for (std::int64_t i = 0; i < count; ++i) work(i, 0);
    return;
  }
  if (WorkerPool::ForThisProcess().TryRun(count, workers, work)) return;
  // Another loop holds the pool (a caller on another thread): this one
  // starts threads of its own.
  std::atomic<std::int64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto run = [&](int worker) {
    const detail::ParallelLoopScope scope;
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
  std::vector<std::thread> threads_of_its_own;
  try {
    threads_of_its_own.reserve(static_cast<std::size_t>(workers - 1));
    for (int t = 1; t < workers; ++t) threads_of_its_own.emplace_back(run, t);
  } catch (const std::system_error&) {  // the thread could not be created
  } catch (const std::bad_alloc&) {     // nor its state
  }
  run(0);
  for (std::thread& thread : threads_of_its_own) thread.join();
  if (error) std::rethrow_exception(error);
}

/// How ParallelForRuns cuts the items into runs: consecutive items, for
/// items of like cost stored side by side (points, triangles), or dealt out
/// so that run r takes r, r + R, r + 2R, … of R runs, for items ordered
/// from the heaviest down (each run then gets its share of the heavy ones).
enum class Runs { kConsecutive, kDealt };

/// ParallelFor over items too small to hand out one at a time (the threads
/// would queue on the loop's counter): work(n, worker) for every n in
/// [0, count), handed out in runs, some sixteen a thread and at least
/// `least` items each, so that a short loop does not wake every thread for
/// little work. Each item still writes only its own results.
template <class Work>
void ParallelForRuns(std::int64_t count, int threads, const Work& work,
                     Runs shape = Runs::kConsecutive, std::int64_t least = 1) {
  if (count <= 0) return;
  const std::int64_t workers = detail::in_parallel_loop ? 1 : ResolveThreads(threads);
  const std::int64_t runs =
      std::max<std::int64_t>(1, std::min(16 * workers, count / std::max<std::int64_t>(least, 1)));
  if (runs == 1) {
    for (std::int64_t n = 0; n < count; ++n) work(n, 0);
    return;
  }
  ParallelFor(runs, threads, [&](std::int64_t run, int worker) {
    if (shape == Runs::kDealt) {
      for (std::int64_t n = run; n < count; n += runs) work(n, worker);
      return;
    }
    // The first count % runs runs take one item more.
    const std::int64_t size = count / runs, longer = count % runs;
    const std::int64_t first = run * size + std::min(run, longer);
    const std::int64_t end = first + size + (run < longer ? 1 : 0);
    for (std::int64_t n = first; n < end; ++n) work(n, worker);
  });
}

}  // namespace zembra::toolkit::inline core
