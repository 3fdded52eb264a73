// The interval and dual instantiations of the very same model code: intervals
// enclose the double field over boxes, duals carry its bits and its gradient.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "morph/morph4.h"
#include "numeric/dual.h"
#include "numeric/interval.h"

namespace zembra {
namespace {

template <class T>
using Field = T (*)(const T&, const T&, const T&);

struct NamedModel {
  const char* name;
  Field<double> scalar;
  Field<Interval> interval;
  Field<Dual> dual;
};

const NamedModel kModels[] = {
    {"Oct", OctField<double>, OctField<Interval>, OctField<Dual>},
    {"Robot", RobotField<double>, RobotField<Interval>, RobotField<Dual>},
    {"Rob_let", RobLetField<double>, RobLetField<Interval>, RobLetField<Dual>},
    {"Nihon", NihonField<double>, NihonField<Interval>, NihonField<Dual>},
};

TEST(NumericInstantiations, IntervalsEncloseTheFieldOverRandomBoxes) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> centre(-1.1, 1.1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const NamedModel& model : kModels) {
    for (int box = 0; box < 300; ++box) {
      double lo[3], hi[3];
      const double size = std::pow(10.0, -3.0 + 3.0 * unit(random));
      for (int a = 0; a < 3; ++a) {
        lo[a] = centre(random);
        hi[a] = lo[a] + size * unit(random);
      }
      const Interval range = model.interval(Interval(lo[0], hi[0]), Interval(lo[1], hi[1]),
                                            Interval(lo[2], hi[2]));
      for (int k = 0; k < 20; ++k) {
        double p[3];
        for (int a = 0; a < 3; ++a) p[a] = k == 0 ? lo[a] : k == 1 ? hi[a] : lo[a] + (hi[a] - lo[a]) * unit(random);
        const double value = model.scalar(p[0], p[1], p[2]);
        ASSERT_TRUE(range.Contains(value))
            << model.name << " at (" << p[0] << ", " << p[1] << ", " << p[2] << "): " << value
            << " outside [" << range.lo << ", " << range.hi << "]";
      }
    }
  }
}

TEST(NumericInstantiations, DualValueIsTheDoubleFieldAndItsGradientMatchesDifferences) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  for (const NamedModel& model : kModels) {
    int compared = 0;
    for (int k = 0; k < 2000 && compared < 300; ++k) {
      const double x = coordinate(random), y = coordinate(random), z = coordinate(random);
      const Dual d = model.dual(Dual::X(x), Dual::Y(y), Dual::Z(z));
      const double value = model.scalar(x, y, z);
      ASSERT_EQ(std::memcmp(&d.value, &value, sizeof value), 0) << model.name;
      const double h = 1e-6;
      const double fd[3] = {
          (model.scalar(x + h, y, z) - model.scalar(x - h, y, z)) / (2 * h),
          (model.scalar(x, y + h, z) - model.scalar(x, y - h, z)) / (2 * h),
          (model.scalar(x, y, z + h) - model.scalar(x, y, z - h)) / (2 * h)};
      const double g[3] = {d.dx, d.dy, d.dz};
      // Where the field is smooth, both one-sided second differences agree
      // with the central one; skip points near creases.
      bool smooth = true;
      const double second_h = 4 * h;
      const double fd2[3] = {
          (model.scalar(x + second_h, y, z) - model.scalar(x - second_h, y, z)) / (2 * second_h),
          (model.scalar(x, y + second_h, z) - model.scalar(x, y - second_h, z)) / (2 * second_h),
          (model.scalar(x, y, z + second_h) - model.scalar(x, y, z - second_h)) / (2 * second_h)};
      for (int a = 0; a < 3; ++a) smooth = smooth && std::fabs(fd[a] - fd2[a]) < 1e-5 * (1 + std::fabs(fd[a]));
      if (!smooth) continue;
      ++compared;
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(g[a], fd[a], 1e-5 * (1 + std::fabs(fd[a]))) << model.name << " axis " << a;
      }
    }
    EXPECT_GT(compared, 100) << model.name;
  }
}

}  // namespace
}  // namespace zembra
