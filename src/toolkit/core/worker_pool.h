// The threads behind ParallelFor, which stay between loops. Threads started
// for each loop first share their parent's core until the scheduler spreads
// them, which costs a loop of a few milliseconds (a Python batch of values,
// a small mesh's passes) much of its speed-up; these are spread already.
// They survive fork: a child process (Python's multiprocessing forks on
// Linux) gets a pool of its own on first use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zembra::toolkit::inline core {

/// What a loop runs: piece(index, worker) for each index.
using Piece = std::function<void(std::int64_t index, int worker)>;

/// The process's pool of loop threads.
class WorkerPool {
 public:
  /// The pool of this process (a new one after fork).
  static WorkerPool& ForThisProcess();

  /// Runs piece(index, worker) for every index in [0, count) on up to
  /// `threads` threads: the caller as worker 0 and pool threads as workers
  /// 1 and up (fewer where they cannot be started). Stops handing out
  /// pieces after an exception and rethrows the first once all have
  /// stopped. Returns false, running nothing, while another caller's loop
  /// runs.
  bool TryRun(std::int64_t count, int threads, const Piece& piece);

 private:
  WorkerPool() = default;
  void StartThreads(int wanted);
  void Serve(int worker);
  void Take(int worker);

  std::mutex batch_mutex_;  // one loop at a time
  std::mutex mutex_;        // guards what follows, down to busy_
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  std::uint64_t generation_ = 0;  // counts loops, so that each thread joins each once
  int helpers_ = 0;               // pool threads taking part in this loop
  int busy_ = 0;                  // of those, the ones still in it
  const Piece* piece_ = nullptr;
  std::int64_t count_ = 0;
  std::atomic<std::int64_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

}  // namespace zembra::toolkit::core
