// Vertices brought onto the surface together: each task's vertex and
// distance are those it gets on its own, bit for bit, whatever else is
// settled in the same batches, and the distance is the vertex's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/vertex_placement.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit::mesh {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The sign change on the ray from `inside` to `outside`, by bisection.
Vec3 Crossing(const ClippedField& field, Vec3 inside, Vec3 outside) {
  EvaluationCounts counts;
  for (int n = 0; n < 60; ++n) {
    const Vec3 middle = (inside + outside) * 0.5;
    (field.Value(middle, counts) < 0.0 ? inside : outside) = middle;
  }
  return inside;
}

// Vertices a fraction of a cell off Robot's surface, each in the cell
// around it with the tangent plane of the surface point it came from: some
// near the plane, some far enough for the planes' projections, some for the
// search.
struct Tasks {
  std::unique_ptr<FieldSource> source = MakeBuiltinFieldSource(LookUpShape("robot"), {});
  Grid grid = MakeGrid(DefaultBox(LookUpShape("robot"), {}), 48);
  ClippedField field{*source, grid};
  std::vector<HermiteSample> planes;
  std::vector<SettleTask> tasks;

  explicit Tasks(int count) {
    std::mt19937_64 random(31);
    std::normal_distribution<double> normal;
    const double h = grid.cell_size;
    planes.resize(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
      const Vec3 direction = Normalized({normal(random), normal(random), normal(random)});
      const Vec3 on = Crossing(field, {0, 0, 0.45}, Vec3{0, 0, 0.45} + direction * 2.0);
      double value;
      Vec3 gradient;
      EvaluationCounts counts;
      field.ValueAndGradient(on, value, gradient, counts);
      NormaliseVector(gradient);
      const double off = (0.05 + 0.15 * (n % 4)) * h;
      const Vec3 vertex = on + Normalized({normal(random), normal(random), normal(random)}) * off;
      const Vec3 corner = vertex - Vec3{0.5 * h, 0.5 * h, 0.5 * h};
      planes[static_cast<std::size_t>(n)] = {(on - corner) * (1.0 / h), gradient, true};
      tasks.push_back({{&planes[static_cast<std::size_t>(n)], 1, corner, h},
                       n % 2 == 0 ? 0.0 : 0.1 * h,
                       corner,
                       corner + Vec3{h, h, h},
                       vertex});
    }
  }
};

TEST(SettleAll, EachVertexSettlesAsItWouldAlone) {
  Tasks together(64);
  const Tasks alone(64);
  EvaluationCounts counts;
  const FieldProbe probe{together.field, together.grid.cell_size, counts};
  SettleMemory memory;
  SettleAll(probe, together.tasks.data(), together.tasks.size(), memory);
  int moved = 0;
  for (std::size_t n = 0; n < alone.tasks.size(); ++n) {
    SettleTask task = alone.tasks[n];
    task.planes.samples = &together.planes[n];
    SettleAll(probe, &task, 1, memory);
    const SettleTask& batched = together.tasks[n];
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(SameBits(batched.vertex[a], task.vertex[a])) << n;
    EXPECT_TRUE(SameBits(batched.distance, task.distance)) << n;
    EXPECT_TRUE(SameBits(batched.distance, FirstOrderDistance(probe, batched.vertex))) << n;
    moved += !(batched.vertex == alone.tasks[n].vertex);
  }
  EXPECT_GT(moved, 32);
}

}  // namespace
}  // namespace zembra::toolkit::mesh
