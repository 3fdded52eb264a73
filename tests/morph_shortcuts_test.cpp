// Which models a blend evaluates: one at the exact ends of its range, two
// inside it, four inside the square. A counting value type, run through the
// very same generic code, tells by the square roots each call takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "morph/morph4.h"

namespace zembra {
namespace {

thread_local long square_roots = 0;

// A double that counts the square roots taken on it.
struct Counted {
  double v;
  Counted(double value = 0.0) : v(value) {}  // NOLINT: implicit like a double
};
Counted operator-(Counted a) { return -a.v; }
Counted operator+(Counted a, Counted b) { return a.v + b.v; }
Counted operator-(Counted a, Counted b) { return a.v - b.v; }
Counted operator*(Counted a, Counted b) { return a.v * b.v; }
Counted Sqrt(Counted a) {
  ++square_roots;
  return std::sqrt(a.v);
}

template <class F>
long RootsOf(F evaluate) {
  square_roots = 0;
  evaluate();
  return square_roots;
}

const Counted x = 0.2, y = -0.3, z = 0.1;

TEST(MorphShortcuts, ExactEndsEvaluateOneModelAndInsideBoth) {
  const long oct = RootsOf([] { OctField(x, y, z); });
  const long robot = RootsOf([] { RobotField(x, y, z); });
  const long rob_let = RootsOf([] { RobLetField(x, y, z); });
  const long nihon = RootsOf([] { NihonField(x, y, z); });

  struct Case {
    const char* what;
    long roots;
    long expected;
  };
  const Case cases[] = {
      {"CR at 0", RootsOf([] { MorphCR(x, y, z, 0.0); }), oct},
      {"CR at -0", RootsOf([] { MorphCR(x, y, z, -0.0); }), oct},
      {"CR at 1", RootsOf([] { MorphCR(x, y, z, 1.0); }), robot},
      {"CR at 1e-300", RootsOf([] { MorphCR(x, y, z, 1e-300); }), oct + robot},
      {"RL at 0.9999999999999999", RootsOf([] { MorphRL(x, y, z, 0.9999999999999999); }),
       robot + rob_let},
      {"NL at 1", RootsOf([] { MorphNL(x, y, z, 1.0); }), rob_let},
      {"CN at 0", RootsOf([] { MorphCN(x, y, z, 0.0); }), oct},
      {"NR at 0 (no shortcut)", RootsOf([] { MorphNR(x, y, z, 0.0); }), nihon + robot},
      {"CL at 1 (no shortcut)", RootsOf([] { MorphCL(x, y, z, 1.0); }), oct + rob_let},
      {"Meta4 at (0, 0)", RootsOf([] { Meta4Field(x, y, z, 0.0, 0.0); }), oct},
      {"Meta4 at (1, 1)", RootsOf([] { Meta4Field(x, y, z, 1.0, 1.0); }), rob_let},
      {"Meta4 at (-0, 1)", RootsOf([] { Meta4Field(x, y, z, -0.0, 1.0); }), nihon},
      {"Meta4 at (0.5, -0)", RootsOf([] { Meta4Field(x, y, z, 0.5, -0.0); }), oct + robot},
      {"Meta4 at (0.5, 0.5)", RootsOf([] { Meta4Field(x, y, z, 0.5, 0.5); }),
       oct + robot + rob_let + nihon},
  };
  for (const Case& c : cases) EXPECT_EQ(c.roots, c.expected) << c.what;
}

TEST(MorphShortcuts, TheCountingTypeGivesTheDoubleBits) {
  // The same generic code with another value type yields the same value.
  const double as_double = Meta4Field(0.2, -0.3, 0.1, 0.25, 0.75);
  const double counted = Meta4Field(x, y, z, 0.25, 0.75).v;
  EXPECT_EQ(std::memcmp(&as_double, &counted, sizeof counted), 0);
}

}  // namespace
}  // namespace zembra
