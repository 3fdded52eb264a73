#include "cli/terminal_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace zembra::cli {

namespace {
constexpr std::chrono::milliseconds kShowInterval{100};
}

TerminalProgress::TerminalProgress(std::string label, std::uint64_t units)
    : label_(std::move(label)), units_(std::max<std::uint64_t>(1, units)) {}

TerminalProgress::~TerminalProgress() { Finish(); }

toolkit::ProgressCallback TerminalProgress::Callback() {
  if (isatty(STDERR_FILENO) != 1) return {};
  // The toolkit never makes two calls at once, so Show needs no lock.
  return [this](double fraction) { Show(fraction); };
}

void TerminalProgress::Show(double fraction) {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_show_) return;
  next_show_ = now + kShowInterval;
  const auto done = static_cast<std::uint64_t>(std::clamp(fraction, 0.0, 1.0) * double(units_));
  std::fprintf(stderr, "\r%s: %llu/%llu (%3.0f%%)\x1b[K", label_.c_str(),
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(units_),
               100.0 * fraction);
  std::fflush(stderr);
  shown_ = true;
}

void TerminalProgress::Finish() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\x1b[K");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace zembra::cli
