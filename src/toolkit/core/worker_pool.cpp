#include "toolkit/core/worker_pool.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "toolkit/core/parallel.h"

namespace zembra::toolkit::inline core {

WorkerPool& WorkerPool::ForThisProcess() {
  // A pool made before a fork has no threads in the child; it is left as
  // it is (its threads cannot be joined there) and a new one made. Never
  // destroyed: its threads wait for work until the process ends.
  static std::mutex making;
  static WorkerPool* pool = nullptr;
  static pid_t owner = 0;
  std::lock_guard<std::mutex> lock(making);
  if (pool == nullptr || owner != getpid()) {
    pool = new WorkerPool;
    owner = getpid();
  }
  return *pool;
}

bool WorkerPool::TryRun(std::int64_t count, int threads, const Piece& piece) {
  std::unique_lock<std::mutex> batch(batch_mutex_, std::try_to_lock);
  if (!batch.owns_lock()) return false;
  const int wanted =
      static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(threads, count) - 1));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    StartThreads(wanted);
    const int helpers = std::min(wanted, static_cast<int>(threads_.size()));
    piece_ = &piece;
    count_ = count;
    next_ = 0;
    failed_ = false;
    failure_ = nullptr;
    helpers_ = helpers;
    busy_ = helpers;
    ++generation_;
  }
  wake_.notify_all();
  Take(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  if (failure_) std::rethrow_exception(failure_);
  return true;
}

// Starts pool threads up to `wanted`. One that cannot be started (no address
// space for its stack, a limit on threads) leaves the batches to fewer
// threads; the next batch tries again.
void WorkerPool::StartThreads(int wanted) {
  try {
    while (static_cast<int>(threads_.size()) < wanted) {
      const int worker = static_cast<int>(threads_.size()) + 1;
      threads_.emplace_back([this, worker] { Serve(worker); });
    }
  } catch (const std::system_error&) {  // the thread could not be created
  } catch (const std::bad_alloc&) {     // nor its state, nor room for it in threads_
  }
}

// A pool thread: joins every batch that asks for it. A batch ends only when
// each of its helpers has left it, so no thread can miss one.
void WorkerPool::Serve(int worker) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return generation_ != seen; });
    seen = generation_;
    if (worker > helpers_) continue;
    lock.unlock();
    Take(worker);
    lock.lock();
    if (--busy_ == 0) done_.notify_all();
  }
}

void WorkerPool::Take(int worker) {
  const detail::ParallelLoopScope scope;  // a loop inside a piece runs on this thread
  for (std::int64_t index = next_++; index < count_ && !failed_; index = next_++) {
    try {
      (*piece_)(index, worker);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_mutex_);
      if (!failure_) failure_ = std::current_exception();
      failed_ = true;
    }
  }
}

}  // namespace zembra::toolkit::core
