#include "toolkit/mesh/vertex_placement.h"

#include <cmath>

#include "toolkit/mesh/surface_distance.h"

namespace zembra::toolkit::mesh {

namespace {

// A vertex farther than this fraction of a cell from a tangent plane of its
// crossings stands for surface the planes do not fit.
constexpr double kUnfitted = 0.05;
// Newton steps tried before the search.
constexpr int kNewtonSteps = 3;

bool InBox(const Vec3& p, const Vec3& low, const Vec3& high) {
  bool in_box = true;
  for (int a = 0; a < 3; ++a) in_box = in_box && p[a] >= low[a] && p[a] <= high[a];
  return in_box;
}

Vec3 GradientOf(const Dual& d) { return {d.dx, d.dy, d.dz}; }

// The points a vertex off the surface may move to, those inside its box,
// into `candidates`: one Newton step, and where its planes do not fit its
// projections onto each of them.
void AddCandidates(const SettleTask& task, const Dual& at, double length_sq, double h,
                   GradientBatch& candidates) {
  const Vec3 start = task.vertex, gradient = GradientOf(at);
  const auto consider = [&](const Vec3& candidate) {
    if (InBox(candidate, task.low, task.high)) candidates.Add(candidate);
  };
  consider(start - gradient * (at.value / length_sq));
  if (task.residual > kUnfitted * h) {
    const CellPlanes& planes = task.planes;
    for (int n = 0; n < planes.count; ++n) {
      const HermiteSample& sample = planes.samples[n];
      if (!sample.has_normal) continue;
      const Vec3 on = planes.origin + sample.point * planes.scale;
      consider(start - sample.normal * Dot(sample.normal, start - on));
    }
  }
}

// The first value and gradient at each vertex: those on the surface are
// settled, those without a usable gradient searched; the others' candidate
// moves are gathered. False for a field with values only.
bool FirstSteps(const FieldProbe& probe, SettleTask* tasks, std::size_t n, SettleMemory& memory) {
  const double h = probe.cell_size;
  memory.batch.Clear();
  for (std::size_t t = 0; t < n; ++t) memory.batch.Add(tasks[t].vertex);
  if (!memory.batch.Evaluate(probe.field, probe.counts)) return false;
  memory.states.resize(n);
  memory.candidates.Clear();
  for (std::size_t t = 0; t < n; ++t) {
    SettleTask& task = tasks[t];
    SettleMemory::State& state = memory.states[t];
    state.at = memory.batch[t];
    state.moving = state.stepping = false;
    const Vec3 gradient = GradientOf(state.at);
    const double length_sq = Dot(gradient, gradient);
    if (!(length_sq > 0.0) || !std::isfinite(length_sq)) {
      task.distance = MoveToSurface(probe, task.residual, task.low, task.high, task.vertex);
      continue;
    }
    state.best = std::fabs(state.at.value) / std::sqrt(length_sq);
    if (state.best <= kOnPlanes * h) {
      task.distance = state.best;
      continue;
    }
    state.moving = state.stepping = true;
    state.first_candidate = memory.candidates.Size();
    AddCandidates(task, state.at, length_sq, h, memory.candidates);
    state.end_candidate = memory.candidates.Size();
  }
  return true;
}

// Each moving vertex goes to the candidate nearest the surface, in order,
// where one is nearer than the vertex.
void TakeCandidates(const FieldProbe& probe, SettleTask* tasks, std::size_t n,
                    SettleMemory& memory) {
  memory.candidates.Evaluate(probe.field, probe.counts);
  for (std::size_t t = 0; t < n; ++t) {
    SettleMemory::State& state = memory.states[t];
    if (!state.moving) continue;
    for (std::size_t c = state.first_candidate; c < state.end_candidate; ++c) {
      const double distance = FirstOrderDistance(memory.candidates[c]);
      if (distance < state.best) {
        state.best = distance, state.at = memory.candidates[c];
        tasks[t].vertex = memory.candidates.Point(c);
      }
    }
  }
}

// More Newton steps from each moving vertex while they approach the
// surface inside its box: on a curved face they are enough, and far cheaper
// than the search. A step starts from the value and gradient already known
// at the vertex.
void NewtonSteps(const FieldProbe& probe, SettleTask* tasks, std::size_t n, SettleMemory& memory) {
  for (int step = 0; step < kNewtonSteps; ++step) {
    memory.batch.Clear();
    memory.stepped.clear();
    for (std::size_t t = 0; t < n; ++t) {
      SettleMemory::State& state = memory.states[t];
      if (!state.stepping || !(state.best > kSearched * probe.cell_size)) continue;
      const Vec3 g = GradientOf(state.at);
      const double g_sq = Dot(g, g);
      const Vec3 next = tasks[t].vertex - g * (state.at.value / g_sq);
      state.stepping =
          g_sq > 0.0 && std::isfinite(g_sq) && InBox(next, tasks[t].low, tasks[t].high);
      if (!state.stepping) continue;
      memory.batch.Add(next);
      memory.stepped.push_back(t);
    }
    if (memory.stepped.empty()) return;
    memory.batch.Evaluate(probe.field, probe.counts);
    for (std::size_t q = 0; q < memory.stepped.size(); ++q) {
      SettleMemory::State& state = memory.states[memory.stepped[q]];
      const double distance = FirstOrderDistance(memory.batch[q]);
      state.stepping = distance < state.best;
      if (!state.stepping) continue;
      state.best = distance, state.at = memory.batch[q];
      tasks[memory.stepped[q]].vertex = memory.batch.Point(q);
    }
  }
}

}  // namespace

double FirstOrderDistance(const Dual& at) {
  const double length = Length(GradientOf(at));
  return length > 0.0 ? std::fabs(at.value) / length : INFINITY;
}

double FirstOrderDistance(const FieldProbe& probe, const Vec3& v) {
  double value;
  Vec3 gradient;
  if (!probe.field.ValueAndGradient(v, value, gradient, probe.counts)) return 0.0;
  return FirstOrderDistance(Dual(value, gradient[0], gradient[1], gradient[2]));
}

void SettleAll(const FieldProbe& probe, SettleTask* tasks, std::size_t n, SettleMemory& memory) {
  if (!FirstSteps(probe, tasks, n, memory)) {
    for (std::size_t t = 0; t < n; ++t) tasks[t].distance = INFINITY;
    return;
  }
  TakeCandidates(probe, tasks, n, memory);
  NewtonSteps(probe, tasks, n, memory);
  for (std::size_t t = 0; t < n; ++t) {
    const SettleMemory::State& state = memory.states[t];
    if (!state.moving) continue;
    SettleTask& task = tasks[t];
    task.distance = state.best > kSearched * probe.cell_size
                        ? MoveToSurface(probe, state.best, task.low, task.high, task.vertex)
                        : state.best;
  }
}

double MoveToSurface(const FieldProbe& probe, double distance, const Vec3& low, const Vec3& high,
                     Vec3& v) {
  Vec3 found;
  if (!NearestZeroSetPointInBox(probe.field, v, low, high, probe.counts, found)) return distance;
  v = found;
  return FirstOrderDistance(probe, found);
}

double MeasuredError(const FieldProbe& probe, double searched_error, const Vec3& v,
                     double first_order) {
  return MeasuredVertexError(probe.field, v, first_order, searched_error,
                             kMeasuredErrorReach * probe.cell_size, probe.counts);
}

}  // namespace zembra::toolkit::mesh
