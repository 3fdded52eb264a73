#include "toolkit/field/solid_bounds.h"

#include <atomic>
#include <queue>
#include <vector>

#include "toolkit/core/parallel.h"
#include "toolkit/core/work.h"

namespace zembra::toolkit {

namespace {

// Enclosures taken between two looks at the cancellation flag: well under a
// millisecond of work.
constexpr std::int64_t kEnclosuresPerCheck = 256;

// A cell of the region's octree waiting in a search, with how far it lets
// the search's side go (its key: lower is further out).
struct Candidate {
  double key;
  int level;
  Box3 cell;
};

// The search takes the furthest-out cell first; at equal keys the deeper
// one, so that it dives to the finest level instead of widening.
struct TakenLater {
  bool operator()(const Candidate& a, const Candidate& b) const {
    return a.key != b.key ? a.key > b.key : a.level < b.level;
  }
};

// The furthest-out coordinate along `axis` (its least on the lower side,
// its greatest on the upper side) of the finest cells of `region` whose
// enclosure, and every ancestor's, admits inside points: branch and bound,
// best first. Every cell left in the queue lies no further out than the one
// taken, so the first finest cell taken marks the side. None when no cell
// admits inside points, or when the budget runs out first.
std::optional<double> FurthestSide(const FieldSource& field, const Box3& region, int depth,
                                   int axis, bool upper, std::atomic<std::int64_t>& budget,
                                   const WorkControl& work) {
  const auto key = [axis, upper](const Box3& cell) {
    return upper ? -cell.max[axis] : cell.min[axis];
  };
  std::priority_queue<Candidate, std::vector<Candidate>, TakenLater> queue;
  queue.push({key(region), 0, region});
  for (std::int64_t taken = 0; !queue.empty(); ++taken) {
    if (taken % kEnclosuresPerCheck == 0) ThrowIfCancelled(work);
    const Candidate candidate = queue.top();
    queue.pop();
    if (budget-- <= 0) return std::nullopt;
    const Box3& cell = candidate.cell;
    const Interval range =
        field.Enclose(Interval(cell.min[0], cell.max[0]), Interval(cell.min[1], cell.max[1]),
                      Interval(cell.min[2], cell.max[2]));
    if (range.AllPositive()) continue;  // wholly outside
    if (candidate.level == depth) return upper ? cell.max[axis] : cell.min[axis];
    for (int child = 0; child < 8; ++child) {
      const Box3 octant = Octant(cell, child);
      queue.push({key(octant), candidate.level + 1, octant});
    }
  }
  return std::nullopt;
}

}  // namespace

// The six sides are searched at once. They share the budget, yet whether it
// suffices does not depend on the threads: each side's search takes the
// same enclosures whatever the others do.
SolidBound BoundSolid(const FieldSource& field, const Box3& region, int depth, std::int64_t budget,
                      const WorkControl& work) {
  std::atomic<std::int64_t> left{budget};
  std::optional<double> sides[6];
  ParallelFor(6, 0, [&](std::int64_t side, int) {
    const int axis = static_cast<int>(side / 2);
    sides[side] = FurthestSide(field, region, depth, axis, side % 2 == 1, left, work);
  });
  SolidBound bound;
  bound.complete = left > 0;
  if (!bound.complete) return bound;
  Box3 box;
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<double>& low = sides[2 * axis];
    const std::optional<double>& high = sides[2 * axis + 1];
    if (!low || !high) return bound;  // no cell admits inside points
    box.min[axis] = *low;
    box.max[axis] = *high;
  }
  bound.box = box;
  return bound;
}

Box3 FramingBox(const FieldSource& field, const Box3& box, const WorkControl& work) {
  if (!field.HasEnclosures()) return box;
  constexpr int kDepth = 5;
  constexpr std::int64_t kBudget = 100'000;
  const SolidBound bound = BoundSolid(field, box, kDepth, kBudget, work);
  return bound.complete && bound.box ? *bound.box : box;
}

}  // namespace zembra::toolkit
