/*
 * Finds the point that best fits up to twelve tangent planes. Add stores the samples; Solve builds
 * the least-squares matrix and right-hand side about the mean from MassPoint, diagonalises the
 * matrix with SymmetricEigen, and steps away from the mean only along directions the normals pin
 * down. Solve keeps no state between calls, so it reflects the samples added so far.
 */
#include "mesh/qef.h"

#include <algorithm>
#include <cmath>

namespace zembra::tool::mesh {

// A sample past the twelfth is dropped without notice. A zero normal adds nothing to Solve's sums,
// while its point still counts in the mean.
void Qef::Add(const Vec3& point, const Vec3& normal, bool has_normal) {
  if (count_ == kMaxSamples) return;
  points_[count_] = point;
  normals_[count_] = has_normal ? normal : Vec3{0, 0, 0};
  ++count_;
}

Vec3 Qef::MassPoint() const {
  Vec3 mean = {0, 0, 0};
  for (int i = 0; i < count_; ++i) {
    for (int a = 0; a < 3; ++a) mean[a] += points_[i][a];
  }
  // With no samples the divisor is 1, which gives the origin instead of 0/0.
  const double count = static_cast<double>(std::max(count_, 1));
  for (int a = 0; a < 3; ++a) mean[a] /= count;
  return mean;
}

// Rotations act on a copy, and `vectors` gathers their product, so column k belongs to values[k].
// The values come out in no sorted order.
void SymmetricEigen(const double matrix[3][3], double values[3], double vectors[3][3]) {
  double a[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      a[i][j] = matrix[i][j];
      vectors[i][j] = i == j ? 1.0 : 0.0;
    }
  }
  for (int sweep = 0; sweep < 32; ++sweep) {
    const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    const double scale = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
    if (off <= 1e-300 || off <= 1e-14 * scale) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        // The smaller root of t² + 2θt − 1 = 0, so a turn is at most 45°; equal diagonal entries
        // give theta 0 and t 1.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int k = 0; k < 3; ++k) {  // A ← A·J
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {  // A ← Jᵀ·A
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          const double vkp = vectors[k][p], vkq = vectors[k][q];
          vectors[k][p] = c * vkp - s * vkq;
          vectors[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  for (int i = 0; i < 3; ++i) values[i] = a[i][i];
}

Vec3 Qef::Solve(const Vec3& low, const Vec3& high, double relative_cutoff) const {
  const Vec3 mass = MassPoint();
  double ata[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  double atb[3] = {0, 0, 0};
  for (int i = 0; i < count_; ++i) {
    const Vec3& n = normals_[i];
    const double offset = n[0] * (points_[i][0] - mass[0]) + n[1] * (points_[i][1] - mass[1]) +
                          n[2] * (points_[i][2] - mass[2]);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) ata[r][c] += n[r] * n[c];
      atb[r] += n[r] * offset;
    }
  }
  double values[3], vectors[3][3];
  SymmetricEigen(ata, values, vectors);
  const double largest = std::max({values[0], values[1], values[2]});
  Vec3 x = mass;
  if (largest > 0.0) {
    for (int k = 0; k < 3; ++k) {
      // Four samples with normal z give eigenvalues 0, 0 and 4: the cutoff is 0.08, so x and y
      // stay at the mean.
      if (values[k] <= relative_cutoff * largest) continue;
      const double projection =
          (vectors[0][k] * atb[0] + vectors[1][k] * atb[1] + vectors[2][k] * atb[2]) / values[k];
      for (int a = 0; a < 3; ++a) x[a] += vectors[a][k] * projection;
    }
  }
  // Clamping works axis by axis and needs low ≤ high on each.
  for (int a = 0; a < 3; ++a) x[a] = std::clamp(x[a], low[a], high[a]);
  return x;
}

}  // namespace zembra::tool::mesh
