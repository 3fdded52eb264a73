/*
 * Counts finished units from many threads and shows the count on a terminal. Advance adds to an
 * atomic total, and an atomic deadline lets one thread per interval go on to Show; the mutex
 * covers the drawing and the shown_ flag, which Finish also uses.
 */
#include "common/progress.h"

#include <unistd.h>

#include <cstdio>

namespace zembra::tool {

namespace {
constexpr std::int64_t kShowIntervalNs = 100'000'000;  // ten updates a second at most
}

// A total of 0 becomes 1, so the percentage in Show never divides by zero.
ProgressReporter::ProgressReporter(std::string label, std::uint64_t total)
    : label_(std::move(label)),
      total_(total == 0 ? 1 : total),
      enabled_(Enabled()),
      start_(std::chrono::steady_clock::now()) {}

ProgressReporter::~ProgressReporter() { Finish(); }

bool ProgressReporter::Enabled() { return isatty(STDERR_FILENO) == 1; }

void ProgressReporter::Advance(std::uint64_t units) {
  // Counting comes before the terminal test and the throttle, so no units are lost when nothing is
  // drawn.
  const std::uint64_t done = done_.fetch_add(units, std::memory_order_relaxed) + units;
  if (!enabled_) return;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - start_)
                               .count();
  std::int64_t next = next_show_ns_.load(std::memory_order_relaxed);
  if (now < next) return;
  // Of several threads that read the same expired deadline, only the one that moves it on draws;
  // the others return without waiting.
  if (!next_show_ns_.compare_exchange_strong(next, now + kShowIntervalNs)) return;
  Show(done);
}

void ProgressReporter::Show(std::uint64_t done) {
  std::lock_guard<std::mutex> lock(show_mutex_);
  // Units beyond the total are shown as 100%.
  if (done > total_) done = total_;
  std::fprintf(stderr, "\r%s: %llu/%llu (%3.0f%%)\x1b[K", label_.c_str(),
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
               100.0 * static_cast<double>(done) / static_cast<double>(total_));
  std::fflush(stderr);
  shown_ = true;
}

void ProgressReporter::Finish() {
  std::lock_guard<std::mutex> lock(show_mutex_);
  if (!shown_) return;
  std::fprintf(stderr, "\r\x1b[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace zembra::tool
