// A tube under two cells thick lying along a grid plane: the faces in that
// plane see its inside as a band between two opposite corners, the
// ambiguous pattern. The mesh must keep the tube one closed tube on the
// surface, which only the field at the face's centre can tell.
#include <gtest/gtest.h>

#include <cmath>

#include "support/generic_field.h"
#include "toolkit/mesh/mesher.h"

namespace zembra::toolkit {
namespace {

// [-1, 1]³ at 64 cells: grid index n sits at −1 + n / 32.
constexpr int kResolution = 64;
constexpr double kCell = 2.0 / kResolution;

// A torus about the z axis: ring radius R, tube radius r, its ring in the
// plane z = height. Negative inside.
struct Torus {
  double ring, tube, height;

  // (ρ − R)² + h² − r², with ρ² = x² + y²: a root of a sum of squares only.
  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    const T rho_sq = Sq(x) + Sq(y);
    return rho_sq - 2.0 * ring * Sqrt(rho_sq) + (Sq(z - height) + (ring * ring - tube * tube));
  }

  /// The exact distance of p from the torus's surface.
  double Distance(const Vec3& p) const {
    const double rho = std::hypot(p[0], p[1]) - ring;
    return std::fabs(std::hypot(rho, p[2] - height) - tube);
  }
};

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
