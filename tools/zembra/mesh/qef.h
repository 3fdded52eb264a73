// The quadratic error function of dual contouring: the point that best fits
// a set of tangent planes (Hermite samples: a surface point and its normal),
// solved by eigen-decomposition with small eigenvalues truncated and the
// mass point as the origin, so that flat and creased sets stay well posed.
#pragma once

#include <array>

namespace zembra::tool::mesh {

using Vec3 = std::array<double, 3>;

/// Collects Hermite samples and solves for the best vertex.
class Qef {
 public:
  /// Adds a surface point (at most twelve) with its unit normal; `has_normal` false adds the
  /// point to the mass point only (no usable gradient there).
  void Add(const Vec3& point, const Vec3& normal, bool has_normal);

  /// The minimiser of the summed squared plane distances nearest the mass
  /// point, directions with eigenvalues below `relative_cutoff` of the
  /// largest ignored; then clamped to the box [low, high].
  Vec3 Solve(const Vec3& low, const Vec3& high, double relative_cutoff = 0.02) const;

  /// The mean of the added points.
  Vec3 MassPoint() const;

 private:
  static constexpr int kMaxSamples = 12;  // a cell has twelve edges
  std::array<Vec3, kMaxSamples> points_;  // the first count_ are set
  std::array<Vec3, kMaxSamples> normals_;
  int count_ = 0;
};

/// Eigenvalues and eigenvectors (columns of `vectors`) of a symmetric 3 × 3
/// matrix, by cyclic Jacobi rotations.
void SymmetricEigen(const double matrix[3][3], double values[3], double vectors[3][3]);

}  // namespace zembra::tool::mesh
