// The certified distance must hold the distance to the zero set as a dense
// sampling finds it, for every model and two morphs, near and far from the
// surface: zero-set points found by bisection along the edges of a fine
// grid around each query point, each within its own bracket. And the same
// check must catch enclosures that are too narrow, or it would prove nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "toolkit/core/inside.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit::distance {
namespace {

struct Shape {
  const char* name;
  std::vector<double> parameters;
};

const Shape kShapes[] = {{"oct", {}},   {"robot", {}}, {"rob_let", {}},
                         {"nihon", {}}, {"cr", {0.5}}, {"meta4", {0.25, 0.75}}};

#ifdef ZEMBRA_SANITIZED
constexpr int kPointsPerKind = 3;
constexpr int kSampling = 24;
#else
constexpr int kPointsPerKind = 8;
constexpr int kSampling = 40;
#endif

// The nearest zero-set point a dense sampling finds around p: sign changes
// (by the inside rule) along the edges of a grid of kSampling cells a side
// over the cube of half-side `reach` around p, each bisected to a bracket.
struct Sampled {
  double distance = INFINITY;  ///< to the nearest bracket's midpoint
  double error = 0.0;          ///< that bracket's half-length
  double spacing = 0.0;        ///< the grid's: zero-set points may lie that far from a sample
};

Sampled SampleZeroSet(const FieldSource& field, const Vec3& p, double reach) {
  Sampled sampled;
  const int n = kSampling + 1;
  sampled.spacing = 2.0 * reach / kSampling;
  const auto point = [&](int i, int j, int k) {
    return Vec3{p.x - reach + i * sampled.spacing, p.y - reach + j * sampled.spacing,
                p.z - reach + k * sampled.spacing};
  };
  std::vector<double> x, y, z, values(static_cast<std::size_t>(n * n * n));
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const Vec3 q = point(i, j, k);
        x.push_back(q.x), y.push_back(q.y), z.push_back(q.z);
      }
    }
  }
  field.Values(x.data(), y.data(), z.data(), values.size(), values.data());
  const auto at = [&](int i, int j, int k) {
    return values[static_cast<std::size_t>(i + n * (j + n * k))];
  };
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const bool inside = IsInside(at(i, j, k));
        const int next[3][3] = {{i + 1, j, k}, {i, j + 1, k}, {i, j, k + 1}};
        for (const auto& m : next) {
          if (m[0] >= n || m[1] >= n || m[2] >= n || IsInside(at(m[0], m[1], m[2])) == inside) {
            continue;
          }
          Vec3 a = point(i, j, k), b = point(m[0], m[1], m[2]);
          for (int step = 0; step < 60; ++step) {
            const Vec3 middle = (a + b) * 0.5;
            (IsInside(field.Value(middle.x, middle.y, middle.z)) == inside ? a : b) = middle;
          }
          const double distance = Length((a + b) * 0.5 - p);
          if (distance < sampled.distance) {
            sampled.distance = distance;
            sampled.error = 0.5 * Length(b - a);
          }
        }
      }
    }
  }
  return sampled;
}

// Every way the results disagree with the sampling of `truth`'s zero set:
// a lower bound above a sampled zero's distance (beyond its bracket and the
// doubles' rounding of the field, which moves its zeros by far less than
// 1e-12), an upper bound below the sampled distance by more than the
// sampling's spacing, or a converged width above the tolerance.
std::vector<std::string> Disagreements(const FieldSource& truth, const DistanceRequest& request,
                                       const Distances& result) {
  std::vector<std::string> found;
  const double rounding = 1e-12 * LongestSide(request.region);
  for (std::size_t n = 0; n < request.points.size(); ++n) {
    const Vec3& p = request.points[n];
    const CertifiedDistance& d = result.points[n];
    const std::string where = "point " + std::to_string(n) + " (" + std::to_string(p.x) + ", " +
                              std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
    if (!(d.lower <= d.upper)) {
      found.push_back(where + ": lower " + std::to_string(d.lower) + " above upper " +
                      std::to_string(d.upper));
      continue;
    }
    if (d.status == DistanceStatus::kConverged && !(d.upper - d.lower <= result.tolerance)) {
      found.push_back(where + ": converged wider than the tolerance");
    }
    // Sample around p out to where the upper bound says a zero must be.
    const double reach =
        std::isfinite(d.upper) ? 1.05 * d.upper : 0.25 * LongestSide(request.region);
    const Sampled sampled = SampleZeroSet(truth, p, reach);
    if (!std::isfinite(sampled.distance)) continue;
    if (d.lower > sampled.distance + sampled.error + rounding) {
      found.push_back(where + ": lower " + std::to_string(d.lower) + " above a sampled zero at " +
                      std::to_string(sampled.distance));
    }
    const double gap = sampled.spacing * std::sqrt(3.0);
    if (std::isfinite(d.upper) && d.upper < sampled.distance - gap - sampled.error - rounding) {
      found.push_back(where + ": upper " + std::to_string(d.upper) +
                      " below the sampled distance " + std::to_string(sampled.distance));
    }
  }
  return found;
}

// A zero-set point on the segment from an inside to an outside point, by bisection.
Vec3 CrossingBetween(const FieldSource& field, Vec3 inside, Vec3 outside) {
  for (int step = 0; step < 60; ++step) {
    const Vec3 middle = (inside + outside) * 0.5;
    (IsInside(field.Value(middle.x, middle.y, middle.z)) ? inside : outside) = middle;
  }
  return (inside + outside) * 0.5;
}

// Seeded points for a shape: some uniform in its box and a little beyond,
// some within a few thousandths to a few hundredths of the box from
// zero-set points found between random inside and outside points.
std::vector<Vec3> QueryPoints(const FieldSource& field, const Box3& box, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto uniform = [&](double grow) {
    Vec3 q;
    for (int a = 0; a < 3; ++a) {
      const double margin = grow * box.Side(a);
      q[a] = box.min[a] - margin + (box.Side(a) + 2 * margin) * unit(random);
    }
    return q;
  };
  std::vector<Vec3> points;
  for (int n = 0; n < kPointsPerKind; ++n) points.push_back(uniform(0.1));
  std::vector<Vec3> inside, outside;
  while (static_cast<int>(inside.size()) < kPointsPerKind ||
         static_cast<int>(outside.size()) < kPointsPerKind) {
    const Vec3 q = uniform(0.0);
    (IsInside(field.Value(q.x, q.y, q.z)) ? inside : outside).push_back(q);
  }
  const double side = LongestSide(box);
  for (int n = 0; n < kPointsPerKind; ++n) {
    const Vec3 zero = CrossingBetween(field, inside[static_cast<std::size_t>(n)],
                                      outside[static_cast<std::size_t>(n)]);
    const Vec3 direction = Normalized({unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5});
    points.push_back(zero + direction * (side * std::pow(10.0, -3.0 + 1.5 * unit(random))));
  }
  return points;
}

// A field whose enclosures hold only the middle half of the true ones: a
// search trusting them rules out cells that hold zeros.
class NarrowedEnclosures final : public FieldSource {
 public:
  explicit NarrowedEnclosures(const FieldSource& inner) : inner_(inner) {}
  double Value(double x, double y, double z) const override { return inner_.Value(x, y, z); }
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    inner_.Values(x, y, z, n, out);
  }
  bool HasEnclosures() const override { return true; }
  Interval Enclose(const Interval& x, const Interval& y, const Interval& z) const override {
    return Narrowed(inner_.Enclose(x, y, z));
  }
  Dual ValueAndGradient(double x, double y, double z) const override {
    return inner_.ValueAndGradient(x, y, z);
  }
  IntervalDual EncloseWithGradient(const Interval& x, const Interval& y,
                                   const Interval& z) const override {
    IntervalDual e = inner_.EncloseWithGradient(x, y, z);
    return {Narrowed(e.value), Narrowed(e.dx), Narrowed(e.dy), Narrowed(e.dz)};
  }

 private:
  static Interval Narrowed(const Interval& e) {
    if (!std::isfinite(e.lo) || !std::isfinite(e.hi)) return e;
    const double middle = 0.5 * (e.lo + e.hi), quarter = 0.25 * (e.hi - e.lo);
    return {middle - quarter, middle + quarter};
  }
  const FieldSource& inner_;
};

DistanceRequest RequestFor(const FieldSource& field, const Shape& shape, std::uint64_t seed) {
  const ShapeInfo& info = LookUpShape(shape.name);
  DistanceRequest request;
  request.field = &field;
  request.region = DefaultBox(info, shape.parameters);
  request.points = QueryPoints(field, request.region, seed);
  request.tolerance = 1e-6 * LongestSide(request.region);
  request.work_limit = 20000;
  request.threads = 4;
  return request;
}

TEST(DistanceSoundness, BoundsHoldTheSampledDistanceForEveryModelAndTwoMorphs) {
  std::uint64_t seed = 20260211;
  for (const Shape& shape : kShapes) {
    const auto field = MakeBuiltinFieldSource(LookUpShape(shape.name), shape.parameters);
    const DistanceRequest request = RequestFor(*field, shape, ++seed);
    const Distances result = ComputeDistances(request);
    const std::vector<std::string> found = Disagreements(*field, request, result);
    EXPECT_TRUE(found.empty()) << shape.name << ": " << found.size() << " disagreements, first "
                               << (found.empty() ? "" : found.front());
    // Many points reach the tolerance; the others (edges, faces where two
    // solids touch) keep sound bounds, checked above.
    EXPECT_GE(3 * result.converged, request.points.size()) << shape.name;
  }
}

TEST(DistanceSoundness, TheSameCheckCatchesEnclosuresThatAreTooNarrow) {
  std::uint64_t seed = 20260211;
  for (const Shape& shape : kShapes) {
    const auto field = MakeBuiltinFieldSource(LookUpShape(shape.name), shape.parameters);
    const NarrowedEnclosures broken(*field);
    const DistanceRequest request = RequestFor(broken, shape, ++seed);
    const Distances result = ComputeDistances(request);
    EXPECT_FALSE(Disagreements(*field, request, result).empty()) << shape.name;
  }
}

}  // namespace
}  // namespace zembra::toolkit::distance
