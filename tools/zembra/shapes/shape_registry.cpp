/*
 * Holds the table of shapes and the checks on what a user gives for them: a name, parameter texts,
 * a box. A name is resolved to a table entry, and that entry then drives parsing, checking and
 * describing its parameters. Bad input ends in a UsageError that names the shape, parameter or
 * axis at fault. The plain models' extents are kept here too, for building default boxes of morphs
 * from the models they blend.
 */
#include "shapes/shape_registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/usage_error.h"

namespace zembra::tool {

namespace {

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, so a plain char must go through
  // unsigned char first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// 17 significant digits tell any two doubles apart, at the price of long output: 0.1 becomes
// 0.10000000000000001.
std::string FormatNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

const std::vector<ShapeInfo>& Shapes() {
  using enum ShapeId;
  // Built once, on the first call, and never changed, so pointers and references to its entries
  // stay valid while the program runs. The last column lists the plain models whose extents
  // together bound the shape for parameters in [0, 1].
  static const std::vector<ShapeInfo> shapes = {
      {kOct, "FOct", "oct", {}, "Oct: a standing figure with a large head, a ring and arcs", {kOct}},
      {kRobot, "FRobot", "robot", {}, "Robot: a blocky robot figure facing +z", {kRobot}},
      {kRobLet, "FRob_let", "rob_let", {}, "Rob_let: the word robot in block letters", {kRobLet}},
      {kNihon, "FNihon", "nihon", {}, "Nihon: two characters extruded along z and along x", {kNihon}},
      {kMeta2CL, "FMeta2CL", "cl", {"t"}, "morph from Oct (t = 0) to Rob_let (t = 1)", {kOct, kRobLet}},
      {kMeta2CN, "FMeta2CN", "cn", {"t"}, "morph from Oct (t = 0) to Nihon (t = 1)", {kOct, kNihon}},
      {kMeta2CR, "FMeta2CR", "cr", {"t"}, "morph from Oct (t = 0) to Robot (t = 1)", {kOct, kRobot}},
      {kMeta2NL, "FMeta2NL", "nl", {"t"}, "morph from Nihon (t = 0) to Rob_let (t = 1)", {kNihon, kRobLet}},
      {kMeta2NR, "FMeta2NR", "nr", {"t"}, "morph from Nihon (t = 0) to Robot (t = 1)", {kNihon, kRobot}},
      {kMeta2RL, "FMeta2RL", "rl", {"t"}, "morph from Robot (t = 0) to Rob_let (t = 1)", {kRobot, kRobLet}},
      {kMeta4, "FMeta4", "meta4", {"s", "u"},
       "four-model morph: Oct (0,0), Robot (1,0), Nihon (0,1), Rob_let (1,1)",
       {kOct, kRobot, kNihon, kRobLet}},
  };
  return shapes;
}

const ShapeInfo* FindShape(std::string_view name) {
  const std::string lower = Lowercase(name);
  for (const ShapeInfo& shape : Shapes()) {
    // The short name is compared as it stands, so it must be lower case in the table or it would
    // never match.
    if (Lowercase(shape.export_name) == lower || shape.short_name == lower) return &shape;
  }
  return nullptr;
}

const ShapeInfo& LookUpShape(std::string_view name) {
  const ShapeInfo* shape = FindShape(name);
  if (shape == nullptr) {
    throw UsageError("unknown shape '" + std::string(name) + "' (zembra list shows the shapes)");
  }
  return *shape;
}

// The count is checked first, because the loop below indexes both lists up to `wanted`.
void CheckParameters(const ShapeInfo& shape, const std::vector<double>& parameters) {
  const std::size_t wanted = shape.parameter_names.size();
  if (parameters.size() != wanted) {
    std::string names;
    for (const std::string& name : shape.parameter_names) names += (names.empty() ? "" : " and ") + name;
    const std::string takes =
        wanted == 0 ? "takes no parameters"
                    : "takes " + std::to_string(wanted) + " parameter" + (wanted == 1 ? "" : "s") +
                          " (" + names + ") with -p";
    throw UsageError(shape.export_name + " " + takes + ", got " + std::to_string(parameters.size()));
  }
  for (std::size_t i = 0; i < wanted; ++i) {
    if (!std::isfinite(parameters[i])) {
      throw UsageError("parameter " + shape.parameter_names[i] + " of " + shape.export_name +
                       " is " + FormatNumber(parameters[i]) + ", not a finite number");
    }
  }
}

std::vector<double> ParseParameters(const ShapeInfo& shape, const std::vector<std::string>& texts) {
  std::vector<double> parameters;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    // The count is checked only after parsing, so a surplus text has no parameter name: the third
    // text for a two-parameter shape is called #3.
    const std::string name =
        i < shape.parameter_names.size() ? shape.parameter_names[i] : "#" + std::to_string(i + 1);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value must be
    // wiped.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "0.5x" stops at the x and is rejected.
    if (text.empty() || end == text.c_str() || *end != '\0') {
      throw UsageError("parameter " + name + " of " + shape.export_name + " is '" + text +
                       "', not a number");
    }
    // ERANGE can also mean underflow, so only an infinite result is refused: 1e999 fails here,
    // while a tiny value passes. A literal "inf" sets no ERANGE and is caught by CheckParameters
    // below.
    if (errno == ERANGE && std::isinf(value)) {
      throw UsageError("parameter " + name + " of " + shape.export_name + " is '" + text +
                       "', too large");
    }
    parameters.push_back(value);
  }
  CheckParameters(shape, parameters);
  return parameters;
}

std::string DescribeParameters(const ShapeInfo& shape, const std::vector<double>& parameters) {
  std::string text;
  // Stops at the shorter list, so a count mismatch is harmless here.
  for (std::size_t i = 0; i < parameters.size() && i < shape.parameter_names.size(); ++i) {
    if (!text.empty()) text += ", ";
    text += shape.parameter_names[i] + " = " + FormatNumber(parameters[i]);
  }
  return text;
}

// Takes only the four plain models; a morph's id throws, so callers go through the shape's
// `models` list instead.
Box3 ModelExtents(ShapeId model) {
  switch (model) {
    case ShapeId::kOct: return {{-0.95, -0.9, -0.6}, {0.95, 1.0, 0.67}};
    case ShapeId::kRobot: return {{-0.6875, -1.0, -0.5}, {0.6875, 0.875, 0.5}};
    case ShapeId::kRobLet: return {{-1.0, -0.375, -0.375}, {1.5, 0.375, 0.375}};
    case ShapeId::kNihon: {
      const double half = 4.0 / 5.5;
      return {{-half, -0.8, -half}, {half, 0.8, half}};
    }
    default: break;
  }
  throw UsageError("not a plain model");
}

void CheckBox(const Box3& box) {
  static const char* const kAxes = "xyz";
  for (int a = 0; a < 3; ++a) {
    // Must come before the size test, which a box from 0 to infinity would pass.
    if (!std::isfinite(box.min[a]) || !std::isfinite(box.max[a])) {
      throw UsageError(std::string("box is not finite along ") + kAxes[a]);
    }
    if (!(box.max[a] > box.min[a])) {
      throw UsageError(std::string("box has zero or negative size along ") + kAxes[a] + " (" +
                       FormatNumber(box.min[a]) + " to " + FormatNumber(box.max[a]) + ")");
    }
  }
}

}  // namespace zembra::tool
