#include "toolkit/field/solid_bounds.h"

#include <algorithm>
#include <atomic>
#include <queue>
#include <vector>

#include "toolkit/core/inside.h"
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

// Each slab's enclosures in FindInsideBeyond: a few tens of milliseconds.
constexpr std::int64_t kBeyondBudget = 200'000;

// The region less the box as up to six boxes: below and above it along x,
// then along y within its x extent, then along z within its x and y extents.
std::vector<Box3> Slabs(const Box3& box, const Box3& region) {
  std::vector<Box3> slabs;
  Box3 around = region;
  for (int a = 0; a < 3; ++a) {
    Box3 below = around, above = around;
    below.max[a] = std::min(box.min[a], region.max[a]);
    above.min[a] = std::max(box.max[a], region.min[a]);
    if (below.max[a] > below.min[a]) slabs.push_back(below);
    if (above.max[a] > above.min[a]) slabs.push_back(above);
    around.min[a] = std::max(box.min[a], region.min[a]);
    around.max[a] = std::min(box.max[a], region.max[a]);
    if (around.max[a] <= around.min[a]) break;  // the box misses the region along a
  }
  return slabs;
}

Interval EncloseCell(const FieldSource& field, const Box3& cell) {
  return field.Enclose(Interval(cell.min[0], cell.max[0]), Interval(cell.min[1], cell.max[1]),
                       Interval(cell.min[2], cell.max[2]));
}

// A cell of the search and its enclosure.
struct EnclosedCell {
  Box3 cell;
  Interval range;
};

// The eight octants of `cell` that may hold inside points, with their
// enclosures, taken in one batch (the source's lanes enclose them together).
int OctantsThatMayHoldInside(const FieldSource& field, const Box3& cell, EnclosedCell (&out)[8]) {
  Interval x[8], y[8], z[8], ranges[8];
  Box3 octants[8];
  for (int child = 0; child < 8; ++child) {
    octants[child] = Octant(cell, child);
    x[child] = Interval(octants[child].min[0], octants[child].max[0]);
    y[child] = Interval(octants[child].min[1], octants[child].max[1]);
    z[child] = Interval(octants[child].min[2], octants[child].max[2]);
  }
  field.EncloseBoxes(8, x, y, z, ranges);
  int kept = 0;
  for (int child = 0; child < 8; ++child) {
    if (!ranges[child].AllPositive()) out[kept++] = {octants[child], ranges[child]};
  }
  return kept;
}

// One slab of FindInsideBeyond, depth first; `found` ends it early once
// another slab has proven an inside point (the answer is then kProven
// whatever this one would say).
Beyond SearchSlab(const FieldSource& field, const Box3& slab, double finest,
                  const std::atomic<bool>& found, const WorkControl& work) {
  const Interval whole = EncloseCell(field, slab);
  if (whole.AllPositive()) return Beyond::kNone;
  std::vector<EnclosedCell> stack{{slab, whole}};
  bool undecided = false;
  for (std::int64_t taken = 1; !stack.empty();) {
    if (taken / kEnclosuresPerCheck != (taken + 8) / kEnclosuresPerCheck) {
      ThrowIfCancelled(work);
      if (found) return Beyond::kProven;
    }
    if (taken >= kBeyondBudget) return Beyond::kMay;
    const EnclosedCell at = stack.back();
    stack.pop_back();
    const Vec3 centre = at.cell.Centre();
    if (at.range.AllNegative() || IsInside(field.Value(centre.x, centre.y, centre.z))) {
      return Beyond::kProven;
    }
    if (LongestSide(at.cell) < finest) {
      undecided = true;
      continue;
    }
    EnclosedCell octants[8];
    const int kept = OctantsThatMayHoldInside(field, at.cell, octants);
    taken += 8;
    for (int k = kept - 1; k >= 0; --k) stack.push_back(octants[k]);
  }
  return undecided ? Beyond::kMay : Beyond::kNone;
}

}  // namespace

Beyond FindInsideBeyond(const FieldSource& field, const Box3& box, const Box3& region,
                        const WorkControl& work) {
  if (!field.HasEnclosures()) return Beyond::kUnknown;
  const std::vector<Box3> slabs = Slabs(box, region);
  const double finest = LongestSide(box) / 512;
  std::vector<Beyond> found(slabs.size(), Beyond::kNone);
  std::atomic<bool> proven{false};
  ParallelFor(std::int64_t(slabs.size()), 0, [&](std::int64_t k, int) {
    found[std::size_t(k)] = SearchSlab(field, slabs[std::size_t(k)], finest, proven, work);
    if (found[std::size_t(k)] == Beyond::kProven) proven = true;
  });
  if (std::count(found.begin(), found.end(), Beyond::kProven) > 0) return Beyond::kProven;
  if (std::count(found.begin(), found.end(), Beyond::kMay) > 0) return Beyond::kMay;
  return Beyond::kNone;
}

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
