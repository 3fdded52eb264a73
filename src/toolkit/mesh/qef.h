// The quadratic error function of dual contouring: the point that best fits
// a set of tangent planes (Hermite samples: a surface point and its normal),
// solved by eigen-decomposition with small eigenvalues truncated and the
// mass point as the origin, so that flat and creased sets stay well posed.
#pragma once

#include <array>

#include "toolkit/core/vec3.h"

namespace zembra::toolkit::mesh {

/// A surface point and its unit normal; without a usable normal the point
/// counts towards the mass point only.
struct HermiteSample {
  Vec3 point;
  Vec3 normal;
  bool has_normal = false;
};

/// The minimiser of the summed squared distances to the samples' planes
/// nearest their mass point; directions with eigenvalues below
/// `relative_cutoff` of the largest are left at the mass point.
Vec3 SolveQef(const HermiteSample* samples, int count, double relative_cutoff = 0.02);

/// The minimiser of the summed squared plane distances over the box [low,
/// high] (with a slight pull towards the mass point, which makes it unique):
/// where the unconstrained one lies outside, a point on the box's boundary
/// that still balances every plane, unlike the clamped one.
Vec3 SolveQefInBox(const HermiteSample* samples, int count, const Vec3& low, const Vec3& high);

/// True when every sample with a normal has the same normal: a flat patch.
bool SingleNormal(const HermiteSample* samples, int count);

/// The largest distance from `x` to the plane of a sample with a normal.
double MaxPlaneDistance(const HermiteSample* samples, int count, const Vec3& x);

/// The mean of the samples' points.
Vec3 MassPoint(const HermiteSample* samples, int count);

/// Eigenvalues and eigenvectors (columns of `vectors`) of a symmetric 3 × 3
/// matrix, by cyclic Jacobi rotations.
void SymmetricEigen(const double matrix[3][3], double values[3], double vectors[3][3]);

}  // namespace zembra::toolkit::mesh
