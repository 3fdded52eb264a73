// The parallel loop over bricks whose work is small each (a few leaves'
// lookups, a copy): the bricks are dealt out in runs, so that the threads do
// not queue on the loop's counter brick by brick.
#pragma once

#include <algorithm>
#include <cstdint>

#include "toolkit/core/parallel.h"

namespace zembra::toolkit::mesh {

/// Calls work(n, worker) for every n in [0, count) on `threads` threads, as
/// ParallelFor does, handing out runs of items: run r takes r, r + R,
/// r + 2R, … for R runs, some sixteen a thread, so that an order from the
/// heaviest down still spreads the heavy ones over the runs.
template <class Work>
void ForBricks(std::int64_t count, int threads, const Work& work) {
  const std::int64_t runs = std::min<std::int64_t>(count, 16 * std::int64_t{std::max(threads, 1)});
  ParallelFor(runs, threads, [&](std::int64_t run, int worker) {
    for (std::int64_t n = run; n < count; n += runs) work(n, worker);
  });
}

}  // namespace zembra::toolkit::mesh
