#include "toolkit/distance/point_search.h"

#include <algorithm>
#include <cmath>

#include "toolkit/core/inside.h"
#include "toolkit/distance/zero_bracket.h"

namespace zembra::toolkit::distance {

namespace {

// Cells down to this level are cached (their index fits a 64-bit key); the
// deeper ones belong to a single point's search near its zero anyway.
constexpr int kDeepestCached = 19;
// Levels left untried below a cell whose mean-value clearance gained nothing.
constexpr std::int8_t kUntriedLevels = 2;

std::uint64_t CacheKey(const Cell& cell) {
  return static_cast<std::uint64_t>(cell.level) | (cell.i << 5) | (cell.j << 24) | (cell.k << 43);
}

bool IsFinite(const Vec3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool MayHoldZero(const Interval& e) {
  return std::isnan(e.lo) || std::isnan(e.hi) || e.ContainsZero();
}

bool Contains(const Box3& box, const Vec3& x) {
  for (int a = 0; a < 3; ++a) {
    if (!(x[a] >= box.min[a] && x[a] <= box.max[a])) return false;
  }
  return true;
}

// A gradient box as wide as its midpoint is long: the cell holds a kink (an
// edge where two solids meet), whose gradients no cell size makes alike.
bool IsKinked(const GradientBox& g) {
  double length_sq = 0.0, spread = 0.0;
  for (const Interval& e : g.d) {
    const double middle = 0.5 * (e.lo + e.hi);
    length_sq += middle * middle;
    spread += 0.5 * (e.hi - e.lo);
  }
  return !(spread * spread < length_sq);
}

bool IsBounded(const GradientBox& g) {
  for (const Interval& e : g.d) {
    if (!std::isfinite(e.lo) || !std::isfinite(e.hi)) return false;
  }
  return true;
}

}  // namespace

double CertifiedDistance::Signed() const {
  if (status == DistanceStatus::kNotANumber) return NAN;
  const double magnitude = std::isfinite(upper) ? 0.5 * (lower + upper) : INFINITY;
  return inside ? -magnitude : magnitude;
}

bool PointSearch::Later::operator()(const Node& a, const Node& b) const {
  if (a.key != b.key) return a.key > b.key;
  if (a.cell.level != b.cell.level) return a.cell.level > b.cell.level;
  if (a.cell.i != b.cell.i) return a.cell.i > b.cell.i;
  if (a.cell.j != b.cell.j) return a.cell.j > b.cell.j;
  if (a.cell.k != b.cell.k) return a.cell.k > b.cell.k;
  return a.tried < b.tried;
}

PointSearch::PointSearch(const FieldSource& field, const Box3& region, const SearchGoal& goal)
    : field_(field), lattice_(region), goal_(goal) {}

Interval PointSearch::ValueAt(const Vec3& x) {
  ++counts_.enclosures;
  return field_.Enclose(Interval(x.x), Interval(x.y), Interval(x.z));
}

PointSearch::CellData& PointSearch::Data(const Cell& cell, const Box3& box) {
  CellData* data = &scratch_;
  if (cell.level <= kDeepestCached) {
    const auto [entry, added] = cache_.FindOrAdd(CacheKey(cell));
    if (!added) return *entry;
    data = entry;
  }
  *data = CellData{};
  ++counts_.enclosures;
  data->value =
      field_.Enclose({box.min[0], box.max[0]}, {box.min[1], box.max[1]}, {box.min[2], box.max[2]});
  return *data;
}

void PointSearch::LoadGradient(CellData& data, const Box3& box) {
  if (data.has_gradient) return;
  ++counts_.gradients;
  const IntervalDual e = field_.EncloseWithGradient(
      {box.min[0], box.max[0]}, {box.min[1], box.max[1]}, {box.min[2], box.max[2]});
  data.gradient = {{e.dx, e.dy, e.dz}};
  data.at_centre = IsBounded(data.gradient) ? ValueAt(box.Centre()) : Interval::Entire();
  data.has_gradient = true;
}

Vec3 PointSearch::NearestCorner(const Vec3& p, const Box3& box, CellData& data, Interval& value) {
  int corner = 0;
  Vec3 c;
  for (int a = 0; a < 3; ++a) {
    const bool upper = p[a] > 0.5 * (box.min[a] + box.max[a]);
    corner |= upper ? 1 << a : 0;
    c[a] = upper ? box.max[a] : box.min[a];
  }
  if (!(data.corners_known & (1u << corner))) {
    data.at_corner[corner] = ValueAt(c);
    data.corners_known |= static_cast<std::uint8_t>(1u << corner);
  }
  value = data.at_corner[corner];
  return c;
}

bool PointSearch::TryZero(const Vec3& p, const Vec3& start, CertifiedDistance& result) {
  ZeroBracket bracket;
  return BracketZeroNear(field_, lattice_.Region(), p, start, goal_.tolerance, counts_, bracket) &&
         TakeBracket(p, bracket, result);
}

bool PointSearch::TryZeroAcross(const Vec3& p, const Box3& box, const Vec3& through,
                                const Vec3& direction, CertifiedDistance& result) {
  const double length = Length(direction);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const Vec3 reach = direction * (DistanceAbove(box.Low(), box.High()) / length);
  Vec3 from, to;
  if (!SegmentEntry(through - reach, through, box, from) ||
      !SegmentEntry(through + reach, through, box, to)) {
    return false;
  }
  ZeroBracket bracket;
  return BracketZeroOnSegment(field_, from, to, goal_.tolerance, counts_, bracket) &&
         TakeBracket(p, bracket, result);
}

void PointSearch::TryZeroInCell(const Vec3& p, const Box3& box, CertifiedDistance& result) {
  // Across the cell along the line from p through its centre, then along
  // the gradient there (which crosses a thin cell a line from p may miss),
  // then by the foot-point iteration from the centre.
  const Vec3 centre = box.Centre();
  if (TryZeroAcross(p, box, centre, centre - p, result)) return;
  ++counts_.gradients;
  const Dual d = field_.ValueAndGradient(centre.x, centre.y, centre.z);
  if (TryZeroAcross(p, box, centre, {d.dx, d.dy, d.dz}, result)) return;
  TryZero(p, centre, result);
}

bool PointSearch::TakeBracket(const Vec3& p, const ZeroBracket& bracket,
                              CertifiedDistance& result) {
  const double upper = std::max(DistanceAbove(p, bracket.a), DistanceAbove(p, bracket.b));
  if (!(upper < result.upper)) return false;
  result.upper = upper;
  result.nearest = (bracket.a + bracket.b) * 0.5;
  bracket_ = bracket;
  return true;
}

void PointSearch::PushChildren(const Vec3& p, const Node& node, double reach, int skips) {
  for (int octant = 0; octant < 8; ++octant) {
    const Cell child = CellLattice::Child(node.cell, octant);
    Box3 box;
    if (!lattice_.ClippedBox(child, box)) continue;
    const double key = std::max(BoxDistanceBelow(p, box), node.clear);
    if (!(key < reach)) continue;
    Push({key, node.clear, child, false, static_cast<std::int8_t>(skips)});
  }
}

void PointSearch::Push(const Node& node) {
  heap_.push_back(node);
  std::push_heap(heap_.begin(), heap_.end(), Later{});
}

double PointSearch::Reach(const CertifiedDistance& result) const {
  return std::min(result.upper, goal_.cap);
}

void PointSearch::TryClearing(const Vec3& p, const Node& node, const Box3& box, CellData& data,
                              const CertifiedDistance& result) {
  LoadGradient(data, box);
  double clear = node.clear;
  if (IsBounded(data.gradient)) {
    const auto short_of_goal = [&] {
      return std::max(node.key, clear) < Reach(result) - goal_.tolerance;
    };
    clear = std::max(clear, ClearRadius(p, box.Centre(), data.at_centre, data.gradient, box));
    // The centre may lie beyond the zero set, or off the line to it: the
    // bracket's near end, on that line just short of the zero, where it
    // lies in the cell; else the cell's corner nearest p, on p's side.
    if (short_of_goal() && std::isfinite(result.nearest.x) && Contains(box, bracket_.a)) {
      clear = std::max(clear, ClearRadius(p, bracket_.a, bracket_.at_a, data.gradient, box));
    }
    if (short_of_goal()) {
      Interval at_corner;
      const Vec3 corner = NearestCorner(p, box, data, at_corner);
      clear = std::max(clear, ClearRadius(p, corner, at_corner, data.gradient, box));
    }
  }
  const double key = std::max(node.key, clear);
  if (!(key < Reach(result))) return;
  // Below a kink (an edge where two solids meet) whose gradients cleared
  // nothing, the next levels' gradients would rarely clear more.
  const bool hopeless = !(clear > node.key) && IsKinked(data.gradient);
  Push({key, clear, node.cell, true, hopeless ? kUntriedLevels : std::int8_t{0}});
}

void PointSearch::Visit(const Vec3& p, const Node& node, CertifiedDistance& result) {
  Box3 box;
  lattice_.ClippedBox(node.cell, box);
  const bool splits = node.cell.level < CellLattice::kDeepest;
  // A cell much larger than the ball that matters is split unexamined: its
  // enclosure would hold zero and its gradient vary too much to clear anything.
  const double reach = Reach(result);
  if (splits && std::isfinite(reach) && lattice_.SideAt(node.cell.level) > 2.0 * reach) {
    PushChildren(p, node, reach, 0);
    return;
  }
  CellData& data = Data(node.cell, box);
  if (!MayHoldZero(data.value)) return;
  const bool skipped = !node.tried && node.skips > 0;
  if (!node.tried && !(skipped && splits)) {
    TryClearing(p, node, box, data, result);
    return;
  }
  if (!splits) {
    Push(node);  // nothing finer to look at: it stays, and the work limit ends the search
    return;
  }
  // A zero here would be nearer than the one found: look for it (not below
  // a kink, where the search for it mostly fails).
  if (!skipped &&
      node.key + DistanceAbove(box.Low(), box.High()) < result.upper - goal_.tolerance) {
    TryZeroInCell(p, box, result);
  }
  PushChildren(p, node, Reach(result), skipped ? node.skips - 1 : node.skips);
}

CertifiedDistance PointSearch::Find(const Vec3& p, const ZeroBracket* crossing,
                                    std::span<const ZeroBracket> also) {
  CertifiedDistance result;
  if (!IsFinite(p)) {
    result.lower = result.upper = NAN;
    result.status = DistanceStatus::kNotANumber;
    return result;
  }
  ++counts_.values;
  result.inside = IsInside(field_.Value(p.x, p.y, p.z));
  TryZero(p, p, result);
  if (crossing != nullptr) {
    TakeBracket(p, *crossing, result);
    TryZero(p, (crossing->a + crossing->b) * 0.5, result);
  }
  for (const ZeroBracket& bracket : also) TakeBracket(p, bracket, result);

  heap_.clear();
  Box3 root;
  lattice_.ClippedBox(Cell{}, root);
  Push({BoxDistanceBelow(p, root), 0.0, Cell{}, false, 0});
  double lower = 0.0;
  std::uint64_t work = 0;
  for (;;) {
    const double reach = Reach(result);
    if (heap_.empty()) {
      lower = reach;
      break;
    }
    lower = std::max(lower, std::min(heap_.front().key, reach));
    if (lower >= goal_.cap || result.upper - lower <= goal_.tolerance) break;
    if (work >= goal_.work_limit) break;
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    const Node node = heap_.back();
    heap_.pop_back();
    ++work;
    Visit(p, node, result);
  }
  result.lower = lower;
  result.cells = static_cast<std::uint32_t>(std::min<std::uint64_t>(work, UINT32_MAX));
  if (heap_.empty() && !std::isfinite(result.upper) && !std::isfinite(goal_.cap)) {
    result.status = DistanceStatus::kNoZero;
  } else if (lower >= goal_.cap) {
    result.status = DistanceStatus::kBeyondCap;
  } else if (result.upper - lower <= goal_.tolerance) {
    result.status = DistanceStatus::kConverged;
  } else {
    result.status = DistanceStatus::kWorkLimit;
  }
  return result;
}

}  // namespace zembra::toolkit::distance
