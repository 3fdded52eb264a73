/*
 * Fits a point to a set of tangent planes by least squares. Both solvers take the mean of the
 * sample points as origin and sum the planes' normal equations about it, so their unknown is an
 * offset that is added back at the end. One then inverts the system through its eigenvectors,
 * leaving out weak directions; the other descends axis by axis inside a box. Samples without a
 * normal shift the mean but add no plane.
 */
#include "toolkit/mesh/qef.h"

#include <algorithm>
#include <cmath>

namespace zembra::toolkit::mesh {

Vec3 MassPoint(const HermiteSample* samples, int count) {
  Vec3 mean = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    for (int a = 0; a < 3; ++a) mean[a] += samples[i].point[a];
  }
  // With no samples the divisor is 1, so the result is the origin rather than NaN.
  const double n = static_cast<double>(std::max(count, 1));
  for (int a = 0; a < 3; ++a) mean[a] /= n;
  return mean;
}

double MaxPlaneDistance(const HermiteSample* samples, int count, const Vec3& x) {
  double largest = 0.0;
  for (int i = 0; i < count; ++i) {
    if (!samples[i].has_normal) continue;
    largest = std::max(largest, std::fabs(Dot(samples[i].normal, x - samples[i].point)));
  }
  return largest;
}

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
        // A zero entry needs no rotation, and theta would divide by it.
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        // The smaller root of t² + 2·theta·t − 1 = 0, which keeps the rotation within 45 degrees.
        // For diagonal entries 2 and 2 with 1 between them, theta is 0, t is 1, and the diagonal
        // becomes 1 and 3.
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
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
  // The values are in no sorted order; values[i] belongs to column i of `vectors`.
  for (int i = 0; i < 3; ++i) values[i] = a[i][i];
}

namespace {

// AᵀA and Aᵀb of the planes (rows n, right-hand sides n·(p − mass)), taken
// about the mass point so that the solution is an offset from it.
void NormalEquations(const HermiteSample* samples, int count, const Vec3& mass, double ata[3][3],
                     double atb[3]) {
  // The sums start from zero here because the callers pass uninitialised arrays.
  for (int r = 0; r < 3; ++r) {
    atb[r] = 0;
    for (int c = 0; c < 3; ++c) ata[r][c] = 0;
  }
  for (int i = 0; i < count; ++i) {
    if (!samples[i].has_normal) continue;
    const Vec3& n = samples[i].normal;
    const double offset = Dot(n, samples[i].point - mass);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) ata[r][c] += n[r] * n[c];
      atb[r] += n[r] * offset;
    }
  }
}

}  // namespace

Vec3 SolveQef(const HermiteSample* samples, int count, double relative_cutoff) {
  const Vec3 mass = MassPoint(samples, count);
  double ata[3][3], atb[3];
  NormalEquations(samples, count, mass, ata, atb);
  double values[3], vectors[3][3];
  SymmetricEigen(ata, values, vectors);
  const double largest = std::max({values[0], values[1], values[2]});
  Vec3 x = mass;
  // Without any normal the matrix is zero, and the mass point itself is the answer.
  if (largest > 0.0) {
    for (int k = 0; k < 3; ++k) {
      // Also keeps the division below away from zero. Planes x = 1 and y = 1 sampled at (1, 0, 0)
      // and (0, 1, 0) have mass point (0.5, 0.5, 0) and eigenvalues 1, 1, 0: x and y move by 0.5
      // to (1, 1, 0), while z stays.
      if (values[k] <= relative_cutoff * largest) continue;
      const double projection =
          (vectors[0][k] * atb[0] + vectors[1][k] * atb[1] + vectors[2][k] * atb[2]) / values[k];
      for (int a = 0; a < 3; ++a) x[a] += vectors[a][k] * projection;
    }
  }
  return x;
}

Vec3 SolveQefInBox(const HermiteSample* samples, int count, const Vec3& low, const Vec3& high) {
  const Vec3 mass = MassPoint(samples, count);
  double ata[3][3], atb[3];
  NormalEquations(samples, count, mass, ata, atb);
  // The pull towards the mass point: a small fraction of the planes' weight.
  const double pull = 1e-3 * std::max(1.0, ata[0][0] + ata[1][1] + ata[2][2]);
  // Makes each diagonal entry positive, so the descent can divide by it even when no plane
  // constrains that axis.
  for (int a = 0; a < 3; ++a) ata[a][a] += pull;
  // Coordinate descent with clamping, from the clamped mass point: each
  // step minimises exactly along one axis, so a convex quadratic converges.
  double x[3], lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // The box is moved into offsets from the mass point; std::clamp needs low ≤ high on each axis.
    lo[a] = low[a] - mass[a], hi[a] = high[a] - mass[a];
    x[a] = std::clamp(0.0, lo[a], hi[a]);
  }
  for (int sweep = 0; sweep < 64; ++sweep) {
    double change = 0.0;
    for (int a = 0; a < 3; ++a) {
      double rest = atb[a];
      for (int c = 0; c < 3; ++c) {
        if (c != a) rest -= ata[a][c] * x[c];
      }
      const double next = std::clamp(rest / ata[a][a], lo[a], hi[a]);
      change = std::max(change, std::fabs(next - x[a]));
      // Stored at once, so the next axis already works with the new value.
      x[a] = next;
    }
    if (change <= 1e-12) break;
  }
  return {mass[0] + x[0], mass[1] + x[1], mass[2] + x[2]};
}

// A sample without a normal makes the result false, as does an empty set; normals are compared
// with == against the first, without a tolerance.
bool SingleNormal(const HermiteSample* samples, int count) {
  const HermiteSample* first = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!samples[i].has_normal) return false;
    if (first == nullptr) {
      first = &samples[i];
    } else if (!(samples[i].normal == first->normal)) {
      return false;
    }
  }
  return first != nullptr;
}

}  // namespace zembra::toolkit::mesh
