// The shape registry, parameter checks, default boxes and field sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "picture_test_fields.h"
#include "toolkit/core/error.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/field/solid_bounds.h"
#include "toolkit/shapes/shape_registry.h"
#include "zembra.h"

namespace zembra::toolkit {
namespace {

TEST(ShapeRegistry, FindsShapesByExportOrShortNameInAnyCase) {
  const struct {
    const char* name;
    const char* export_name;
  } cases[] = {{"FOct", "FOct"},         {"oct", "FOct"},         {"ROBOT", "FRobot"},
               {"frob_let", "FRob_let"}, {"Rob_Let", "FRob_let"}, {"nihon", "FNihon"},
               {"cl", "FMeta2CL"},       {"CN", "FMeta2CN"},      {"fmeta2cr", "FMeta2CR"},
               {"nl", "FMeta2NL"},       {"nr", "FMeta2NR"},      {"rl", "FMeta2RL"},
               {"meta4", "FMeta4"},      {"FMETA4", "FMeta4"}};
  for (const auto& c : cases) {
    const ShapeInfo* shape = FindShape(c.name);
    ASSERT_NE(shape, nullptr) << c.name;
    EXPECT_EQ(shape->export_name, c.export_name) << c.name;
  }
  EXPECT_EQ(Shapes().size(), 11u);
  EXPECT_EQ(FindShape("octo"), nullptr);
  EXPECT_THROW(LookUpShape("meta3"), UsageError);
}

TEST(ShapeRegistry, RejectsMissingExtraAndNonFiniteParameters) {
  const struct {
    const char* shape;
    std::vector<std::string> texts;
    const char* message_part;  // empty when the parameters are fine
  } cases[] = {
      {"oct", {}, ""},
      {"cr", {"0.5"}, ""},
      {"meta4", {"0x1p-2", "-3"}, ""},
      {"oct", {"1"}, "takes no parameters"},
      {"cr", {}, "takes 1 parameter (t)"},
      {"cr", {"0.5", "0.5"}, "got 2"},
      {"meta4", {"0.5"}, "takes 2 parameters (s and u)"},
      {"cr", {"nan"}, "parameter t of FMeta2CR is nan"},
      {"meta4", {"0", "inf"}, "parameter u of FMeta4 is inf"},
      {"cr", {"half"}, "not a number"},
      {"cr", {"1e999"}, "too large"},
  };
  for (const auto& c : cases) {
    const ShapeInfo& shape = LookUpShape(c.shape);
    if (std::strlen(c.message_part) == 0) {
      EXPECT_NO_THROW(ParseParameters(shape, c.texts)) << c.shape;
      continue;
    }
    try {
      ParseParameters(shape, c.texts);
      ADD_FAILURE() << c.shape << " accepted bad parameters";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    }
  }
}

// The region the default boxes are proven in: the cube of half-side 1024
// around the origin, eight times the reach of the box search and some five
// hundred times the models' size.
constexpr double kProofReach = 1024.0;

// True when interval enclosures show the field outside (positive) all over
// `part`, splitting its longest side until they do; false when `depth`
// halvings do not suffice.
bool OutsideAllOver(const FieldSource& field, const Box3& part, int depth) {
  const Interval range =
      field.Enclose(Interval(part.min[0], part.max[0]), Interval(part.min[1], part.max[1]),
                    Interval(part.min[2], part.max[2]));
  if (range.AllPositive()) return true;
  if (depth == 0) return false;
  int widest = 0;
  for (int a = 1; a < 3; ++a) {
    if (part.Side(a) > part.Side(widest)) widest = a;
  }
  Box3 low = part, high = part;
  low.max[widest] = high.min[widest] = 0.5 * (part.min[widest] + part.max[widest]);
  return OutsideAllOver(field, low, depth - 1) && OutsideAllOver(field, high, depth - 1);
}

// True when no inside point of `around` (the proof cube unless given) lies
// outside the box: the region less the box is six slabs (closed, so the
// box's faces are checked too), and the field is outside all over each.
bool BoxHoldsTheSolid(const FieldSource& field, const Box3& box,
                      Box3 around = {{-kProofReach, -kProofReach, -kProofReach},
                                     {kProofReach, kProofReach, kProofReach}}) {
  for (int a = 0; a < 3; ++a) {
    Box3 below = around, above = around;
    below.max[a] = box.min[a];
    above.min[a] = box.max[a];
    if (below.max[a] > below.min[a] && !OutsideAllOver(field, below, 60)) return false;
    if (above.max[a] > above.min[a] && !OutsideAllOver(field, above, 60)) return false;
    // The next axis's slabs lie within the box's extent along this one.
    around.min[a] = std::max(around.min[a], box.min[a]);
    around.max[a] = std::min(around.max[a], box.max[a]);
  }
  return true;
}

// The proof cube, cut where the shape's figure region is (Oct's arms' axis).
Box3 FigureProofRegion(const ShapeInfo& shape) {
  Box3 around = {{-kProofReach, -kProofReach, -kProofReach},
                 {kProofReach, kProofReach, kProofReach}};
  around.min[1] = std::max(around.min[1], FigureRegion(shape).min[1]);
  return around;
}

TEST(DefaultBox, SolidBoxHoldsEverySolidWithItsParametersInRange) {
  for (const ShapeInfo& shape : Shapes()) {
    for (double p : {0.0, 1e-12, 0.25, 0.5, 1.0}) {
      const std::vector<double> parameters(shape.parameter_names.size(), p);
      const auto field = MakeBuiltinFieldSource(shape, parameters);
      EXPECT_TRUE(BoxHoldsTheSolid(*field, DefaultBox(shape, parameters, {}, BoxChoice::kSolid)))
          << shape.export_name << " " << DescribeParameters(shape, parameters);
      if (parameters.empty()) break;
    }
  }
}

// The figure and fit boxes hold every inside point of the figure region;
// a morph's figure box is one box for its whole range (the same for every
// parameter in [0, 1]), so that a sweep keeps one box.
TEST(DefaultBox, FigureBoxesHoldTheFigureAndStayOneBoxOverTheRange) {
  for (const ShapeInfo& shape : Shapes()) {
    const std::vector<double> first(shape.parameter_names.size(), 0.0);
    const Box3 steady = DefaultBox(shape, first);
    for (double p : {0.0, 1e-12, 0.2, 0.5, 0.75, 1.0}) {
      std::vector<double> parameters(shape.parameter_names.size(), p);
      if (parameters.size() == 2) parameters[1] = 1.0 - p;  // across the square
      SCOPED_TRACE(shape.export_name + " " + DescribeParameters(shape, parameters));
      const auto field = MakeBuiltinFieldSource(shape, parameters);
      const Box3 figure = DefaultBox(shape, parameters);
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(figure.min[a], steady.min[a]);
        EXPECT_EQ(figure.max[a], steady.max[a]);
      }
      EXPECT_TRUE(BoxHoldsTheSolid(*field, figure, FigureProofRegion(shape)));
      const Box3 fit = DefaultBox(shape, parameters, {}, BoxChoice::kFit);
      EXPECT_TRUE(BoxHoldsTheSolid(*field, fit, FigureProofRegion(shape)));
      if (parameters.empty()) break;
    }
  }
}

// Oct's arms' ring is cut only across x, so the far side of the ring stays
// as a bar near y = -4, apart from the figure: the whole solid's box reaches
// down to it, the figure's box is the figure's (|x| <= 0.95, -0.9 <= y <=
// 1.0, -0.6 <= z <= 0.67, with the margin).
TEST(DefaultBox, OctsFigureBoxLeavesOutTheDetachedBar) {
  const ShapeInfo& oct = LookUpShape("oct");
  const auto field = MakeBuiltinFieldSource(oct, {});
  ASSERT_LT(field->Value(0, -4.1, 0), 0.0);
  ASSERT_GT(field->Value(0, -2.0, 0), 0.0);
  const Box3 solid = DefaultBox(oct, {}, {}, BoxChoice::kSolid);
  EXPECT_LT(solid.min[1], -4.2);
  EXPECT_GT(solid.max[1], 1.0);
  for (const BoxChoice choice : {BoxChoice::kFigure, BoxChoice::kFit}) {
    const Box3 figure = DefaultBox(oct, {}, {}, choice);
    // The margin, and the search's last cells (a 64th of a bound 2 units wide).
    const double margin = 0.04 * LongestSide(figure) / 1.08 + 2.0 / 64;
    const double low[3] = {-0.95, -0.9, -0.6}, high[3] = {0.95, 1.0, 0.67};
    for (int a = 0; a < 3; ++a) {
      EXPECT_GE(figure.min[a], low[a] - margin) << a;
      EXPECT_LE(figure.max[a], high[a] + margin) << a;
    }
  }
  // A blend with Oct keeps the bar out of its figure box too.
  EXPECT_GT(DefaultBox(LookUpShape("cr"), {0.0}).min[1], -1.2);
}

TEST(DefaultBox, SearchesForABoundOutsideTheUnitRangeOrAsksForABox) {
  const ShapeInfo& cr = LookUpShape("cr");
  for (double t : {-2.0, -0.5, -1e-12, 1.0 + 1e-9}) {
    const auto field = MakeBuiltinFieldSource(cr, {t});
    EXPECT_TRUE(BoxHoldsTheSolid(*field, DefaultBox(cr, {t}, {}, BoxChoice::kSolid)))
        << "t = " << t;
    EXPECT_TRUE(BoxHoldsTheSolid(*field, DefaultBox(cr, {t}), FigureProofRegion(cr)))
        << "t = " << t;
  }
  // At t = 3 the blend is inside far away from the models: no bound.
  try {
    DefaultBox(cr, {3.0});
    ADD_FAILURE() << "an unbounded solid got a box";
  } catch (const UsageError& error) {
    EXPECT_EQ(error.AsksFor(), Setting::kBox) << error.what();
  }
}

TEST(BoxChoice, NamesReadBack) {
  for (const BoxChoice choice : {BoxChoice::kFigure, BoxChoice::kFit, BoxChoice::kSolid}) {
    EXPECT_EQ(BoxChoiceNamed(BoxChoiceName(choice)), choice);
  }
  EXPECT_EQ(BoxChoiceNamed("SOLID"), BoxChoice::kSolid);
  EXPECT_EQ(BoxChoiceNamed("whole"), std::nullopt);
}

// Whether inside points lie beyond a box: proven for Oct's bar beyond its
// figure box and for a box cutting a solid, ruled out for the default boxes
// that hold the solid, and left open where no search can decide (a ball
// touching its box's faces: zero there is outside, yet no enclosure beside
// the touching point is wholly positive).
TEST(FindInsideBeyond, ProvesRulesOutOrSaysMay) {
  const struct {
    const char* shape;
    std::vector<double> parameters;
    std::optional<Box3> box;  // none: the default (figure) box
    Beyond expected;
  } cases[] = {
      {"oct", {}, std::nullopt, Beyond::kProven},
      {"cr", {0.0}, std::nullopt, Beyond::kProven},
      {"cr", {0.5}, std::nullopt, Beyond::kNone},
      {"robot", {}, std::nullopt, Beyond::kNone},
      {"meta4", {0.3, 0.6}, std::nullopt, Beyond::kNone},
      {"nihon", {}, Box3{{-0.8, -0.9, 0}, {0.8, 0.9, 0.8}}, Beyond::kProven},
  };
  for (const auto& c : cases) {
    const ShapeInfo& shape = LookUpShape(c.shape);
    const auto field = MakeBuiltinFieldSource(shape, c.parameters);
    const Box3 box = c.box ? *c.box : DefaultBox(shape, c.parameters);
    EXPECT_EQ(FindInsideBeyond(*field, box, SearchRegion()), c.expected)
        << c.shape << " " << DescribeParameters(shape, c.parameters);
  }
  const auto oct = MakeBuiltinFieldSource(LookUpShape("oct"), {});
  EXPECT_EQ(FindInsideBeyond(*oct, DefaultBox(LookUpShape("oct"), {}, {}, BoxChoice::kSolid),
                             SearchRegion()),
            Beyond::kNone);
  const picture_test::BallField ball(1.0);
  EXPECT_EQ(FindInsideBeyond(ball, {{-1, -1, -1}, {1, 1, 1}}, SearchRegion()), Beyond::kMay);
  EXPECT_EQ(FindInsideBeyond(ball, {{-1.1, -1.1, -1.1}, {1.1, 1.1, 1.1}}, SearchRegion()),
            Beyond::kNone);
}

TEST(DefaultBox, RejectsBoxesOfNoSize) {
  EXPECT_NO_THROW(CheckBox({{-1, -1, -1}, {1, 1, 1}}));
  EXPECT_THROW(CheckBox({{-1, -1, -1}, {1, -1, 1}}), UsageError);
  EXPECT_THROW(CheckBox({{-1, -1, 2}, {1, 1, 1}}), UsageError);
  EXPECT_THROW(CheckBox({{-1, -1, -1}, {1, NAN, 1}}), UsageError);
  // Finite ends whose difference overflows.
  EXPECT_THROW(CheckBox({{-1e308, -1, -1}, {1e308, 1, 1}}), UsageError);
  EXPECT_NO_THROW(CheckBox({{-1e307, -1, -1}, {1e307, 1, 1}}));
}

// Built-in values carry the exports' bits; enclosures hold them; the dual's
// value is the same double; the library source calls the export itself.
TEST(FieldSources, BuiltInAndLibraryGiveTheExportsBits) {
  const Point3 points[] = {{0.0, 0.0, 0.45}, {0.3, -0.2, 0.1}, {-0.7, 0.6, -0.3}, {1.2, 0.1, 0.0}};
  for (const ShapeInfo& shape : Shapes()) {
    const std::vector<double> parameters(shape.parameter_names.size(), 0.375);
    const auto built_in = MakeBuiltinFieldSource(shape, parameters);
    const auto library = MakeLibraryFieldSource(ZEMBRA_LIBRARY_PATH, shape, parameters);
    ASSERT_TRUE(built_in->HasEnclosures());
    ASSERT_FALSE(library->HasEnclosures());
    double xs[4], ys[4], zs[4], batch[4];
    for (int i = 0; i < 4; ++i) xs[i] = points[i].x, ys[i] = points[i].y, zs[i] = points[i].z;
    built_in->Values(xs, ys, zs, 4, batch);
    for (int i = 0; i < 4; ++i) {
      const Point3& p = points[i];
      const double expected = library->Value(p.x, p.y, p.z);
      const double value = built_in->Value(p.x, p.y, p.z);
      const double dual = built_in->ValueAndGradient(p.x, p.y, p.z).value;
      EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << shape.export_name;
      EXPECT_EQ(std::memcmp(&batch[i], &expected, sizeof value), 0) << shape.export_name;
      EXPECT_EQ(std::memcmp(&dual, &expected, sizeof value), 0) << shape.export_name;
      EXPECT_TRUE(built_in
                      ->Enclose(Interval(p.x - 0.01, p.x + 0.01), Interval(p.y, p.y + 0.02),
                                Interval(p.z - 0.02, p.z))
                      .Contains(expected))
          << shape.export_name;
    }
  }
}

// Boxes and points around the shapes, more than the built-in source hands
// the batch library in one call, so that its chunks meet mid-batch.
struct RandomBatch {
  std::vector<Interval> x, y, z;
  std::vector<double> px, py, pz;

  explicit RandomBatch(std::size_t n) {
    std::mt19937_64 random(20261226);
    std::uniform_real_distribution<double> at(-1.2, 1.2), side(0.0, 0.3);
    const auto box_side = [&](std::size_t i) {
      const double lo = at(random);
      return Interval(lo, i % 7 == 0 ? lo : lo + side(random));  // some boxes are points
    };
    for (std::size_t i = 0; i < n; ++i) {
      x.push_back(box_side(i)), y.push_back(box_side(i)), z.push_back(box_side(i));
      px.push_back(at(random)), py.push_back(at(random)), pz.push_back(at(random));
    }
  }
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The batch forms go through the batch library's lanes: the same bits as
// the scalar Interval and Dual, box by box and point by point.
TEST(FieldSources, BatchEnclosuresAndGradientsAreTheScalarOnesBits) {
  constexpr std::size_t kCount = 300;
  const RandomBatch batch(kCount);
  for (const ShapeInfo& shape : Shapes()) {
    const std::vector<double> parameters(shape.parameter_names.size(), 0.625);
    const auto source = MakeBuiltinFieldSource(shape, parameters);
    std::vector<Interval> enclosures(kCount);
    std::vector<Dual> duals(kCount);
    source->EncloseBoxes(kCount, batch.x.data(), batch.y.data(), batch.z.data(), enclosures.data());
    source->ValuesAndGradients(kCount, batch.px.data(), batch.py.data(), batch.pz.data(),
                               duals.data());
    for (std::size_t i = 0; i < kCount; ++i) {
      const Interval scalar = source->Enclose(batch.x[i], batch.y[i], batch.z[i]);
      EXPECT_TRUE(SameBits(enclosures[i].lo, scalar.lo) && SameBits(enclosures[i].hi, scalar.hi))
          << shape.export_name << " box " << i;
      const Dual d = source->ValueAndGradient(batch.px[i], batch.py[i], batch.pz[i]);
      EXPECT_TRUE(SameBits(duals[i].value, d.value) && SameBits(duals[i].dx, d.dx) &&
                  SameBits(duals[i].dy, d.dy) && SameBits(duals[i].dz, d.dz))
          << shape.export_name << " point " << i;
    }
  }
}

// A source with values only answers the batch forms as the scalar ones:
// nothing known over a box, no gradient.
TEST(FieldSources, ValuesOnlyBatchFormsKnowNothingMore) {
  const RandomBatch batch(5);
  const auto source = MakeValuesOnlyFieldSource(MakeBuiltinFieldSource(LookUpShape("robot"), {}));
  Interval enclosures[5];
  Dual duals[5];
  source->EncloseBoxes(5, batch.x.data(), batch.y.data(), batch.z.data(), enclosures);
  source->ValuesAndGradients(5, batch.px.data(), batch.py.data(), batch.pz.data(), duals);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(enclosures[i].lo, -INFINITY);
    EXPECT_EQ(enclosures[i].hi, INFINITY);
    EXPECT_TRUE(SameBits(duals[i].value, source->Value(batch.px[i], batch.py[i], batch.pz[i])));
    EXPECT_TRUE(std::isnan(duals[i].dx));
  }
}

TEST(FieldSources, LibraryWithoutTheExportOrNoLibraryIsBadInput) {
  const ShapeInfo& oct = LookUpShape("oct");
  try {
    MakeLibraryFieldSource("libm.so.6-not-a-file", oct, {});
    ADD_FAILURE() << "a missing library loaded";
  } catch (const UsageError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot load library"), std::string::npos);
  }
  try {
    MakeLibraryFieldSource(ZEMBRA_UNRELATED_LIBRARY_PATH, oct, {});
    ADD_FAILURE() << "a library without FOct was accepted";
  } catch (const UsageError& error) {
    EXPECT_NE(std::string(error.what()).find("lacks the export FOct"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace zembra::toolkit
