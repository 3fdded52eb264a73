// A tube under two cells thick lying along a grid plane: the faces in that
// plane see its inside as a band between two opposite corners, the
// ambiguous pattern. The mesh must keep the tube one closed tube on the
// surface, which only the field at the face's centre can tell.
#include <gtest/gtest.h>

#include <cmath>

#include "support/generic_field.h"
#include "support/torus.h"
#include "toolkit/mesh/mesher.h"

namespace zembra::toolkit {
namespace {

// [-1, 1]³ at 64 cells: grid index n sits at −1 + n / 32.
constexpr int kResolution = 64;
constexpr double kCell = 2.0 / kResolution;

TEST(MeshThinTube, ATubeAlongAGridPlaneStaysOneTubeOnItsSurface) {
  // Tubes 1.2 to 1.9 cells thick whose middle lies on the grid plane z = 0
  // (index 32), or a fifth or a third of a cell off it. (Joining a face's
  // inside corners only where both cells join them through their own
  // corners cut the thinnest of these into up to 36 pieces.)
  for (const double tube_cells : {0.6, 0.8, 0.95}) {
    for (const double offset_cells : {0.0, 0.2, -0.33}) {
      const GenericField<Torus> torus(Torus{0.6, tube_cells * kCell, offset_cells * kCell});
      for (const bool uniform : {true, false}) {
        SCOPED_TRACE(testing::Message() << "tube " << tube_cells << " cells, offset "
                                        << offset_cells << (uniform ? ", uniform" : ", adaptive"));
        mesh::MeshOptions options;
        options.resolution = kResolution;
        options.uniform = uniform;
        mesh::MeshStats stats;
        const mesh::TriangleMesh mesh =
            mesh::MeshZeroSet(torus, {{-1, -1, -1}, {1, 1, 1}}, options, &stats);
        EXPECT_EQ(stats.components, 1u);
        EXPECT_EQ(stats.euler_characteristic, 0);  // a torus
        double worst = 0.0;
        for (const Vec3& v : mesh.vertices) worst = std::max(worst, torus.shape().Distance(v));
        EXPECT_LE(worst / kCell, 0.25);
      }
    }
  }
}

}  // namespace
}  // namespace zembra::toolkit
