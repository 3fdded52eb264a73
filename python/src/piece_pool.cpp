#include "piece_pool.h"

#include <unistd.h>

#include <algorithm>

namespace zembra::python {

PiecePool& PiecePool::ForThisProcess() {
  // A pool made before a fork has no threads in the child; it is left as
  // it is (its threads cannot be joined there) and a new one made.
  static PiecePool* pool = nullptr;
  static pid_t owner = 0;
  if (pool == nullptr || owner != getpid()) {
    pool = new PiecePool;
    owner = getpid();
  }
  return *pool;
}

bool PiecePool::TryRun(std::int64_t count, int threads, const Piece& piece,
                       const std::function<void()>& between) {
  std::unique_lock<std::mutex> batch(batch_mutex_, std::try_to_lock);
  if (!batch.owns_lock()) return false;
  const int helpers =
      static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(threads, count) - 1));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (static_cast<int>(threads_.size()) < helpers) {
      const int worker = static_cast<int>(threads_.size()) + 1;
      threads_.emplace_back([this, worker] { Serve(worker); });
    }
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
  Take(0, &between);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  if (failure_) std::rethrow_exception(failure_);
  return true;
}

// A pool thread: joins every batch that asks for it. A batch ends only when
// each of its helpers has left it, so no thread can miss one.
void PiecePool::Serve(int worker) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return generation_ != seen; });
    seen = generation_;
    if (worker > helpers_) continue;
    lock.unlock();
    Take(worker, nullptr);
    lock.lock();
    if (--busy_ == 0) done_.notify_all();
  }
}

void PiecePool::Take(int worker, const std::function<void()>* between) {
  for (std::int64_t index = next_++; index < count_ && !failed_; index = next_++) {
    try {
      (*piece_)(index, worker);
      if (between != nullptr) (*between)();
    } catch (...) {
      std::lock_guard<std::mutex> lock(failure_mutex_);
      if (!failure_) failure_ = std::current_exception();
      failed_ = true;
    }
  }
}

}  // namespace zembra::python
