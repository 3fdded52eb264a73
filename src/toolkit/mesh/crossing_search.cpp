#include "toolkit/mesh/crossing_search.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "toolkit/core/inside.h"

namespace zembra::toolkit::mesh {

namespace {

constexpr int kMaxRounds = 120;           // bisection alone closes any edge in fewer
constexpr double kDifferenceStep = 1e-3;  // gradient differences, as a fraction of the edge

Vec3 PointAt(const EdgeCrossing& edge, double x) {
  Vec3 p = edge.start;
  p[edge.axis] = x;
  return p;
}

// Narrows the bracket with the value at x.
void Narrow(EdgeCrossing& edge, double x, double value) {
  if (IsInside(value) == IsInside(edge.flo)) {
    edge.lo = x, edge.flo = value;
  } else {
    edge.hi = x, edge.fhi = value;
  }
}

// The regula-falsi point of the bracket, its midpoint where that is not strictly inside.
double FalsePosition(const EdgeCrossing& edge) {
  const double next = edge.lo - edge.flo * (edge.hi - edge.lo) / (edge.fhi - edge.flo);
  return next > edge.lo && next < edge.hi ? next : 0.5 * (edge.lo + edge.hi);
}

// The Illinois step after the value at the estimate narrowed the bracket:
// the value kept at an end that stayed twice in a row is halved, so that a
// curved edge converges from both sides.
double IllinoisStep(EdgeCrossing& edge, double value) {
  if (IsInside(value) == IsInside(edge.flo)) {
    edge.lo = edge.x, edge.flo = value;
    if (edge.kept_side == -1) edge.fhi *= 0.5;
    edge.kept_side = -1;
  } else {
    edge.hi = edge.x, edge.fhi = value;
    if (edge.kept_side == 1) edge.flo *= 0.5;
    edge.kept_side = 1;
  }
  return FalsePosition(edge);
}

void Finish(EdgeCrossing& edge, double x) {
  edge.point = PointAt(edge, x);
  edge.active = false;
}

// A candidate root x, to be confirmed by a sign change within the tolerance
// around it; the normal already found is kept.
void Confirm(EdgeCrossing& edge, double x) {
  edge.x = x;
  edge.confirming = true;
}

// The two probes around a confirming edge's candidate root, within the
// tolerance of it and inside the bracket.
std::array<double, 2> ConfirmingProbes(const EdgeCrossing& edge, double tolerance) {
  return {std::max(edge.lo, edge.x - 0.5 * tolerance), std::min(edge.hi, edge.x + 0.5 * tolerance)};
}

// The values this round needs, in one batch: the confirming probes, and
// every estimate when there are no gradients.
void SampleRound(const ClippedField& field, const std::vector<EdgeCrossing>& edges,
                 bool exact_gradients, double tolerance, CrossingBuffers& buffers,
                 EvaluationCounts& counts) {
  std::size_t n = 0;
  buffers.xs.clear(), buffers.ys.clear(), buffers.zs.clear();
  const auto add = [&](const EdgeCrossing& edge, double x) {
    const Vec3 p = PointAt(edge, x);
    buffers.xs.push_back(p[0]), buffers.ys.push_back(p[1]), buffers.zs.push_back(p[2]);
    ++n;
  };
  for (int e : buffers.active) {
    const EdgeCrossing& edge = edges[e];
    if (edge.confirming) {
      for (const double x : ConfirmingProbes(edge, tolerance)) add(edge, x);
    } else if (!exact_gradients) {
      add(edge, edge.x);
    }
  }
  buffers.out.resize(n);
  if (n > 0) {
    field.Values(buffers.xs.data(), buffers.ys.data(), buffers.zs.data(), n, buffers.out.data(),
                 counts);
  }
}

// With exact gradients, the values and gradients at this round's Newton
// estimates (every active edge not confirming), in one batch.
void GradientRound(const ClippedField& field, const std::vector<EdgeCrossing>& edges,
                   CrossingBuffers& buffers, EvaluationCounts& counts) {
  buffers.newton.Clear();
  for (int e : buffers.active) {
    const EdgeCrossing& edge = edges[e];
    if (!edge.confirming) buffers.newton.Add(PointAt(edge, edge.x));
  }
  buffers.newton.Evaluate(field, counts);
}

// A confirming edge, from the values at its probes: a sign change between
// them ends the search, else the bracket they narrowed goes on.
void ConfirmRound(EdgeCrossing& edge, double tolerance, double f_left, double f_right) {
  const auto [left, right] = ConfirmingProbes(edge, tolerance);
  edge.confirming = false;
  if (f_left == 0.0) {
    Finish(edge, left);
  } else if (f_right == 0.0) {
    Finish(edge, right);
  } else {
    Narrow(edge, left, f_left);
    Narrow(edge, right, f_right);
    if (edge.hi - edge.lo <= tolerance) {
      // Probes that change sign twice within the tolerance leave the
      // bracket reversed (lo above hi); a crossing lies between them
      // either way, and the clamp needs its bounds in order.
      Finish(edge, std::clamp(edge.x, std::min(edge.lo, edge.hi), std::max(edge.lo, edge.hi)));
    } else {
      edge.x = FalsePosition(edge);
    }
  }
}

// With values only: a regula-falsi step from the value at the estimate.
void IllinoisRound(EdgeCrossing& edge, double tolerance, double value) {
  if (value == 0.0) {
    Finish(edge, edge.x);
  } else if (edge.hi - edge.lo <= tolerance) {
    Finish(edge, 0.5 * (edge.lo + edge.hi));
  } else {
    double next = IllinoisStep(edge, value);
    // Bisect when two steps kept more than half the bracket they had.
    if (edge.hi - edge.lo > 0.5 * edge.earlier_width) next = 0.5 * (edge.lo + edge.hi);
    edge.earlier_width = edge.previous_step;
    edge.previous_step = edge.hi - edge.lo;
    if (std::fabs(next - edge.x) <= 0.5 * tolerance) {
      Confirm(edge, next);
    } else {
      edge.x = next;
    }
  }
}

// Takes Newton's step to `newton`, `step` from the estimate, or confirms it
// when Newton's error after it, about curvature · step² / (2 · slope), is
// within the tolerance.
void NewtonStep(EdgeCrossing& edge, double tolerance, double slope, double newton, double step) {
  const double curvature = edge.previous_x != edge.x ? std::fabs(slope - edge.previous_slope) /
                                                           std::fabs(edge.x - edge.previous_x)
                                                     : INFINITY;
  const double predicted = curvature * step * step / (2.0 * std::fabs(slope));
  edge.previous_x = edge.x, edge.previous_slope = slope;
  if (step <= 0.5 * tolerance || predicted <= 0.25 * tolerance) {
    Confirm(edge, newton);
  } else {
    edge.x = newton;
  }
}

// With exact gradients: a Newton step from the value and gradient at the
// estimate, kept inside the bracket; the gradient there is the normal once
// the step is too small to tilt it.
void NewtonRound(EdgeCrossing& edge, double tolerance, const Dual& at) {
  const double value = at.value;
  const Vec3 gradient = {at.dx, at.dy, at.dz};
  edge.normal = gradient;
  edge.has_normal = NormaliseVector(edge.normal);
  if (value == 0.0) {
    Finish(edge, edge.x);
    return;
  }
  Narrow(edge, edge.x, value);
  const double slope = gradient[edge.axis];
  const double newton = edge.x - value / slope;
  // Newton's step where it stays inside the bracket and at least halves
  // the step before (so that a kink or a plateau cannot stall it),
  // bisection otherwise.
  const double step = std::fabs(newton - edge.x);
  const bool newton_ok = std::isfinite(newton) && newton > edge.lo && newton < edge.hi &&
                         !(step > 0.5 * edge.previous_step);
  edge.previous_step = newton_ok ? step : 0.5 * (edge.hi - edge.lo);
  if (edge.hi - edge.lo <= tolerance) {
    Finish(edge, edge.x);
  } else if (newton_ok) {
    NewtonStep(edge, tolerance, slope, newton, step);
  } else {
    edge.previous_x = edge.x, edge.previous_slope = slope;
    edge.x = 0.5 * (edge.lo + edge.hi);
  }
}

// With values only: normals by central differences of values at the
// crossings of edges[first, end), in one batch.
void DifferenceNormals(const ClippedField& field, std::vector<EdgeCrossing>& edges,
                       std::size_t first, CrossingBuffers& buffers, EvaluationCounts& counts) {
  std::size_t count = edges.size() - first;
  buffers.xs.resize(6 * count), buffers.ys.resize(6 * count), buffers.zs.resize(6 * count);
  buffers.out.resize(6 * count);
  for (std::size_t e = 0; e < count; ++e) {
    const EdgeCrossing& edge = edges[first + e];
    const double step = kDifferenceStep * edge.length;
    for (int d = 0; d < 6; ++d) {
      Vec3 sample = edge.point;
      sample[d / 2] += d % 2 == 0 ? step : -step;
      buffers.xs[6 * e + d] = sample[0], buffers.ys[6 * e + d] = sample[1];
      buffers.zs[6 * e + d] = sample[2];
    }
  }
  if (count > 0) {
    field.Values(buffers.xs.data(), buffers.ys.data(), buffers.zs.data(), 6 * count,
                 buffers.out.data(), counts);
  }
  for (std::size_t e = 0; e < count; ++e) {
    EdgeCrossing& edge = edges[first + e];
    for (int a = 0; a < 3; ++a)
      edge.normal[a] = buffers.out[6 * e + 2 * a] - buffers.out[6 * e + 2 * a + 1];
    edge.has_normal = NormaliseVector(edge.normal);
  }
}

}  // namespace

EdgeCrossing MakeEdgeCrossing(const Vec3& start, int axis, double length, double fa, double fb) {
  EdgeCrossing edge;
  edge.start = start;
  edge.axis = axis;
  edge.length = length;
  edge.fa = fa, edge.fb = fb;
  edge.lo = start[axis], edge.hi = start[axis] + length;
  edge.flo = fa, edge.fhi = fb;
  edge.previous_x = NAN;  // no earlier step yet
  edge.previous_step = edge.earlier_width = INFINITY;
  edge.active = true;
  const bool finite = std::isfinite(fa) && std::isfinite(fb);
  const double t = finite ? fa / (fa - fb) : 0.5;
  edge.x = t > 0.0 && t < 1.0 ? edge.lo + t * length : 0.5 * (edge.lo + edge.hi);
  if (!(edge.x > edge.lo && edge.x < edge.hi)) edge.x = 0.5 * (edge.lo + edge.hi);
  return edge;
}

void SearchCrossings(const ClippedField& field, double scale, std::vector<EdgeCrossing>& edges,
                     std::size_t first, CrossingBuffers& buffers, EvaluationCounts& counts) {
  const double tolerance = 4.0 * (std::nextafter(scale, INFINITY) - scale);
  const bool exact_gradients = field.HasEnclosures();
  std::vector<int>& active = buffers.active;
  active.clear();
  for (std::size_t e = first; e < edges.size(); ++e) {
    if (edges[e].active) active.push_back(static_cast<int>(e));
  }
  for (int round = 0; round < kMaxRounds && !active.empty(); ++round) {
    SampleRound(field, edges, exact_gradients, tolerance, buffers, counts);
    if (exact_gradients) GradientRound(field, edges, buffers, counts);
    std::size_t q = 0, g = 0, kept = 0;
    for (int e : active) {
      EdgeCrossing& edge = edges[e];
      if (edge.confirming) {
        ConfirmRound(edge, tolerance, buffers.out[q], buffers.out[q + 1]);
        q += 2;
      } else if (!exact_gradients) {
        IllinoisRound(edge, tolerance, buffers.out[q++]);
      } else {
        NewtonRound(edge, tolerance, buffers.newton[g++]);
      }
      if (edge.active) active[kept++] = e;
    }
    active.resize(kept);
  }
  for (int e : active) Finish(edges[e], 0.5 * (edges[e].lo + edges[e].hi));  // out of rounds
  if (!exact_gradients) DifferenceNormals(field, edges, first, buffers, counts);
}

}  // namespace zembra::toolkit::mesh
