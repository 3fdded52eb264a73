/*
 * Draws one self-overwriting progress line on stderr while the toolkit works. The toolkit calls
 * the function from Callback with a fraction, Show drops calls that come too soon, and
 * ProgressLine builds the text from the fraction, the elapsed time and the terminal's width.
 * Finish, also run by the destructor, erases the line.
 */
#include "cli/terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zembra::cli {

namespace {

constexpr std::chrono::milliseconds kShowInterval{100};
constexpr int kWidestBar = 40, kNarrowestBar = 10;

// "12 s", "3 min 05 s", "2 h 07 min".
std::string Duration(double seconds) {
  // Rounding comes before the choice of unit, so 59.6 seconds becomes "1 min 00 s" and not "60 s".
  const long long whole = std::llround(seconds);
  char text[48];
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%lld s", whole);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld h %02lld min", whole / 3600, whole / 60 % 60);
  }
  return text;
}

int TerminalColumns() {
  winsize size{};
  // Asks about stderr, where the line is drawn. A terminal that does not know its size reports 0
  // columns, which falls back to 80.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::string ProgressLine(std::string_view name, double fraction, double elapsed_seconds,
                         int columns) {
  // clamp would let a NaN through, and converting NaN to int is undefined, so it counts as no
  // progress.
  fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(std::floor(100.0 * fraction)));
  std::string tail = std::string("  ") + percent;
  // At 0.45 after 10 s the rest takes 10 * 0.55 / 0.45, about 12 s.
  if (fraction >= 0.01 && fraction < 1.0 && elapsed_seconds >= 0.5) {
    tail += "  " + Duration(elapsed_seconds * (1.0 - fraction) / fraction) + " left";
  }
  std::string line(name);
  // The bar takes what the terminal has left, within limits; a terminal
  // too narrow for the narrowest bar shows the figures alone.
  const int room = columns - 1 - static_cast<int>(line.size() + tail.size()) - 4;
  // The 4 taken off above is for two spaces and the brackets, the 1 for a free last column. A
  // 10-character name with a 17-character tail on 80 columns leaves 48, cut to 40; at 0.45 that is
  // 18 '=' signs, '>' and 21 spaces.
  const int width = std::min(room, kWidestBar);
  if (width >= kNarrowestBar) {
    const int filled = static_cast<int>(std::floor(fraction * width));
    line += "  [" + std::string(static_cast<std::size_t>(filled), '=');
    // A full bar has no head; without this test the count of spaces would wrap round to a huge
    // size.
    if (filled < width)
      line += '>' + std::string(static_cast<std::size_t>(width - filled - 1), ' ');
    line += ']';
  }
  return line + tail;
}

TerminalProgress::TerminalProgress(std::string name)
    : name_(std::move(name)), start_(std::chrono::steady_clock::now()) {}

TerminalProgress::~TerminalProgress() { Finish(); }

// The returned function holds a pointer to this object, which therefore has to outlive the work
// that calls it.
toolkit::ProgressCallback TerminalProgress::Callback() {
  if (isatty(STDERR_FILENO) != 1) return {};
  // The toolkit never makes two calls at once, so Show needs no lock.
  return [this](double fraction) { Show(fraction); };
}

void TerminalProgress::Show(double fraction) {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_show_) return;
  next_show_ = now + kShowInterval;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // The erase sequence after the text removes what a longer previous line left behind.
  std::fprintf(stderr, "\r%s\x1b[K",
               ProgressLine(name_, fraction, elapsed, TerminalColumns()).c_str());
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
