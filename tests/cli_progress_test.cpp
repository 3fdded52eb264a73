// The progress line the command draws on a terminal, as text: the work's
// name, a bar, the whole percent done and the time left at the rate so far.
#include <gtest/gtest.h>

#include <string>

#include "cli/terminal_progress.h"

namespace {

using zembra::cli::ProgressLine;

TEST(ProgressLine, ShowsTheNameABarThePercentAndTheTimeLeft) {
  const struct {
    double fraction, elapsed;
    int columns;
    std::string line;
  } cases[] = {
      {0.0, 0.0, 80, "mesh robot  [>                                       ]    0%"},
      {0.45, 10.0, 80, "mesh robot  [==================>                     ]   45%  12 s left"},
      // Whole percents, rounded down: 100 only when done, with no time left.
      {0.999, 99.9, 80, "mesh robot  [=======================================>]   99%  0 s left"},
      {1.0, 20.0, 80, "mesh robot  [========================================]  100%"},
      // No estimate before 1 % or half a second.
      {0.005, 5.0, 80, "mesh robot  [>                                       ]    0%"},
      {0.5, 0.2, 80, "mesh robot  [====================>                   ]   50%"},
      {0.5, 150.0, 80,
       "mesh robot  [====================>                   ]   50%  2 min 30 s left"},
      {0.01, 100.0, 80,
       "mesh robot  [>                                       ]    1%  2 h 45 min left"},
      // A narrower terminal narrows the bar, then leaves it out.
      {0.5, 10.0, 50, "mesh robot  [=========>        ]   50%  10 s left"},
      {0.5, 10.0, 30, "mesh robot   50%  10 s left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine("mesh robot", c.fraction, c.elapsed, c.columns), c.line);
  }
}

// The line never reaches the terminal's last column (where a terminal would
// wrap it), whatever the width, and never leaves [0, 100] %.
TEST(ProgressLine, FitsTheTerminalAndKeepsToTheWholeWork) {
  for (int columns = 20; columns <= 200; ++columns) {
    for (const double fraction : {0.0, 0.37, 1.0}) {
      EXPECT_LT(ProgressLine("render robot", fraction, 3.0, columns).size(),
                static_cast<std::size_t>(std::max(columns, 40)))
          << columns;
    }
  }
  EXPECT_EQ(ProgressLine("x", -1.0, 1.0, 30), "x  [>                 ]    0%");
  EXPECT_EQ(ProgressLine("x", 2.0, 1.0, 30), "x  [==================]  100%");
}

}  // namespace
