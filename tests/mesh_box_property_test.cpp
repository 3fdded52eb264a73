// Property test: every mesh is closed, whatever box cuts the solid. Boxes
// are drawn at random (seeded) over every shape, with sides given to one
// decimal, sides that are whole numbers of cells (where rounding puts the
// grid's outer points a few ulps inside the box), boxes wholly inside the
// solid and boxes wholly outside, at coarse and fine resolutions, uniform
// and adaptive, with enclosures and with values only. Each mesh must be closed, consistently wound,
// edge- and vertex-manifold, outward, without zero-area triangles or two vertices at one place, and
// the Euler characteristic the mesher reports must be the one counted from the mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/mesh_checks.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

struct BoxCase {
  const ShapeInfo* shape = nullptr;
  std::vector<double> parameters;
  Box3 box;
  mesh::MeshOptions options;
  bool values_only = false;  // as through a loaded library: no enclosures, no gradients
};

std::string Describe(const BoxCase& c) {
  std::ostringstream text;
  text.precision(17);
  text << "zembra mesh " << c.shape->short_name;
  if (!c.parameters.empty()) {
    text << " -p";
    for (double p : c.parameters) text << " " << p;
  }
  text << " --resolution " << c.options.resolution << " --box";
  for (double v :
       {c.box.min[0], c.box.min[1], c.box.min[2], c.box.max[0], c.box.max[1], c.box.max[2]}) {
    text << " " << v;
  }
  if (c.options.uniform) text << " --uniform";
  if (c.options.tolerance > 0.0) text << " --tolerance " << c.options.tolerance;
  text << " --prune-block " << c.options.prune_block;
  if (c.values_only) text << " (values only)";
  return text.str();
}

// A morph parameter: often exactly 0 or 1 (the shortcuts), else anywhere
// around [0, 1].
double DrawParameter(std::mt19937_64& random) {
  switch (std::uniform_int_distribution<int>(0, 3)(random)) {
    case 0:
      return 0.0;
    case 1:
      return 1.0;
    default:
      return std::uniform_real_distribution<double>(-0.3, 1.3)(random);
  }
}

// A box within the models' region, in one of four kinds: random sides;
// corners to one decimal; sides of whole cells from a corner to one decimal;
// or a small box near the origin (often wholly inside a solid).
Box3 DrawBox(std::mt19937_64& random, int resolution) {
  std::uniform_real_distribution<double> coordinate(-1.2, 1.2);
  const int kind = std::uniform_int_distribution<int>(0, 3)(random);
  Box3 box;
  for (int a = 0; a < 3; ++a) {
    double lo = coordinate(random), hi = coordinate(random);
    if (lo > hi) std::swap(lo, hi);
    if (kind == 1 || kind == 2)
      lo = std::round(lo * 10.0) / 10.0, hi = std::round(hi * 10.0) / 10.0;
    if (kind == 3) lo = 0.3 * lo, hi = 0.3 * hi;
    if (hi - lo < 0.05) hi = lo + 0.1;
    box.min[a] = lo;
    box.max[a] = hi;
  }
  if (kind == 2) {
    double longest = 0.0;
    for (int a = 0; a < 3; ++a) longest = std::max(longest, box.max[a] - box.min[a]);
    const double cell = longest / resolution;
    for (int a = 0; a < 3; ++a) {
      const double cells = std::max(1.0, std::round((box.max[a] - box.min[a]) / cell));
      box.max[a] = box.min[a] + cells * cell;
    }
  }
  return box;
}

BoxCase DrawCase(std::mt19937_64& random) {
  BoxCase c;
  const auto& shapes = Shapes();
  c.shape = &shapes[std::uniform_int_distribution<std::size_t>(0, shapes.size() - 1)(random)];
  for (std::size_t p = 0; p < c.shape->parameter_names.size(); ++p) {
    c.parameters.push_back(DrawParameter(random));
  }
  // Mostly coarse, where a cap is a few cells and every rounding shows;
  // some past a brick (32 cells), so that caps cross the bricks' seams.
  const int resolution = std::uniform_int_distribution<int>(0, 3)(random) == 0
                             ? std::uniform_int_distribution<int>(24, 80)(random)
                             : std::uniform_int_distribution<int>(2, 24)(random);
  c.options.resolution = resolution;
  c.options.threads = 1;
  c.box = DrawBox(random, resolution);
  const int mode = std::uniform_int_distribution<int>(0, 2)(random);
  c.options.uniform = mode == 0;
  if (mode == 2) {
    const double cell = LongestSide(c.box) / resolution;
    c.options.tolerance =
        cell * std::pow(10.0, std::uniform_real_distribution<double>(-3, 0.5)(random));
  }
  c.options.prune_block = 1 << std::uniform_int_distribution<int>(0, 4)(random);
  c.values_only = std::uniform_int_distribution<int>(0, 5)(random) == 0;
  return c;
}

// The test command's run is fixed; ZEMBRA_BOX_CASES and ZEMBRA_BOX_SEED
// run longer or other campaigns by hand.
int CaseCount() {
  const char* asked = std::getenv("ZEMBRA_BOX_CASES");
  return asked != nullptr ? std::atoi(asked) : ZEMBRA_BOX_CASES;
}

std::uint64_t Seed() {
  const char* asked = std::getenv("ZEMBRA_BOX_SEED");
  return asked != nullptr ? std::strtoull(asked, nullptr, 10) : 20261226;
}

// The cases in shards of their own seeds, which the test runner can run side by side.
constexpr int kShards = 4;

class EveryBox : public ::testing::TestWithParam<int> {};

TEST_P(EveryBox, EveryMeshIsClosedWhateverTheBox) {
  std::mt19937_64 random(Seed() + static_cast<std::uint64_t>(GetParam()));
  const int count = CaseCount() / kShards;
  int failures = 0;
  for (int n = 0; n < count && failures < 5; ++n) {
    const BoxCase c = DrawCase(random);
    SCOPED_TRACE(Describe(c));
    std::unique_ptr<FieldSource> field = MakeBuiltinFieldSource(*c.shape, c.parameters);
    if (c.values_only) field = MakeValuesOnlyFieldSource(std::move(field));
    mesh::MeshStats stats;
    mesh::TriangleMesh mesh;
    try {
      mesh = mesh::MeshZeroSet(*field, c.box, c.options, &stats);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      ++failures;
      continue;
    }
    const ::testing::AssertionResult closed = ClosedAndOriented(mesh);
    const ::testing::AssertionResult manifold = ManifoldVertices(mesh);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(manifold);
    EXPECT_EQ(DegenerateTriangles(mesh), 0u);
    EXPECT_EQ(CoincidentVertices(mesh), 0u);
    EXPECT_EQ(stats.euler_characteristic, CountedEulerCharacteristic(mesh));
    double box_volume = 1.0;
    for (int a = 0; a < 3; ++a) box_volume *= c.box.max[a] - c.box.min[a];
    const double volume = SignedVolume(mesh);
    if (!mesh.triangles.empty()) {
      EXPECT_GT(volume, 0.0) << "normals point inwards";
    }
    EXPECT_LE(volume, box_volume * (1.0 + 1e-9));
    if (::testing::Test::HasFailure()) ++failures;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, EveryBox, ::testing::Range(0, kShards));

// Boxes that left meshes open before: whole-cell sides whose grid ended a
// few ulps inside the box, a box wholly inside the solid, and a cut that
// left a mesh a sixth of the solid's volume.
TEST(MeshBoxProperty, BoxesWhoseSidesAreWholeCellsGiveClosedMeshes) {
  struct Known {
    const char* shape;
    std::vector<double> parameters;
    Box3 box;
    int resolution;
    bool uniform;
    double volume;  // of the solid in the box, to a percent
  };
  const Known known[] = {
      {"robot", {}, {{-0.1, 0.1, -0.05}, {0.1, 0.2, 0.05}}, 4, false, 0.2 * 0.1 * 0.1},
      {"robot", {}, {{-0.6, -0.5, -0.4}, {0.6, 0.5, 0.4}}, 48, false, 0.6166},
      {"nr", {1.236800695043963}, {{-3, -5, -3}, {3, 3, 3}}, 49, true, 270.66},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.shape + std::string(" at ") + std::to_string(k.resolution));
    const auto field = MakeBuiltinFieldSource(LookUpShape(k.shape), k.parameters);
    mesh::MeshOptions options;
    options.resolution = k.resolution;
    options.uniform = k.uniform;
    options.threads = 2;
    mesh::MeshStats stats;
    const mesh::TriangleMesh mesh = mesh::MeshZeroSet(*field, k.box, options, &stats);
    EXPECT_TRUE(ClosedAndOriented(mesh));
    EXPECT_TRUE(ManifoldVertices(mesh));
    EXPECT_EQ(stats.euler_characteristic, CountedEulerCharacteristic(mesh));
    EXPECT_NEAR(SignedVolume(mesh), k.volume, 0.01 * k.volume);
  }
}

}  // namespace
}  // namespace zembra::toolkit
