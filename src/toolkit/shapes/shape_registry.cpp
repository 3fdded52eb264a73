/*
 * Holds the table of shapes that can be asked for by name, and turns a name and parameter texts
 * into a table entry and checked numbers. The table is built once, joining the export table's
 * names with the short names, parameter names and models written here, and the lookups hand out
 * pointers and references into it. Parsed parameters pass through the same check of count and
 * finiteness that callers can apply to numbers they already have. The two formatting functions at
 * the end check nothing, so they rely on parameters that have been through that check.
 */
#include "toolkit/shapes/shape_registry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "toolkit/core/error.h"
#include "toolkit/core/number_text.h"

namespace zembra::toolkit::inline shapes {

namespace {

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, which a plain char may hold,
  // hence the cast to unsigned char first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

// The table is a function-local static: the first call builds it, even with several threads
// calling, and later calls return the same vector. It is never changed afterwards, so pointers to
// its elements stay valid.
const std::vector<ShapeInfo>& Shapes() {
  using enum zembra::ExportId;  // not the alias ShapeId: clang 14 rejects that
  // What the export table does not say: short names, parameter names,
  // descriptions and the models each shape is made of.
  struct Entry {
    ShapeId id;
    // Must be written in lower case: FindShape lowers the name it is given but compares this one
    // as it stands.
    const char* short_name;
    std::vector<std::string> parameter_names;
    const char* description;
    // In the order of the parameter corners: t = 0 then t = 1, or for two parameters (0,0), (1,0),
    // (0,1), (1,1), with s changing fastest.
    std::vector<ShapeId> models;
  };
  static const std::vector<ShapeInfo> shapes = [] {
    const Entry entries[] = {
        {kOct, "oct", {}, "Oct: a standing figure with a large head, a ring and arcs", {kOct}},
        {kRobot, "robot", {}, "Robot: a blocky robot figure facing +z", {kRobot}},
        {kRobLet, "rob_let", {}, "Rob_let: the word robot in block letters", {kRobLet}},
        {kNihon, "nihon", {}, "Nihon: two characters extruded along z and along x", {kNihon}},
        {kMeta2CL, "cl", {"t"}, "morph from Oct (t = 0) to Rob_let (t = 1)", {kOct, kRobLet}},
        {kMeta2CN, "cn", {"t"}, "morph from Oct (t = 0) to Nihon (t = 1)", {kOct, kNihon}},
        {kMeta2CR, "cr", {"t"}, "morph from Oct (t = 0) to Robot (t = 1)", {kOct, kRobot}},
        {kMeta2NL, "nl", {"t"}, "morph from Nihon (t = 0) to Rob_let (t = 1)", {kNihon, kRobLet}},
        {kMeta2NR, "nr", {"t"}, "morph from Nihon (t = 0) to Robot (t = 1)", {kNihon, kRobot}},
        {kMeta2RL, "rl", {"t"}, "morph from Robot (t = 0) to Rob_let (t = 1)", {kRobot, kRobLet}},
        {kMeta4,
         "meta4",
         {"s", "u"},
         "four-model morph: Oct (0,0), Robot (1,0), Nihon (0,1), Rob_let (1,1)",
         {kOct, kRobot, kNihon, kRobLet}},
    };
    std::vector<ShapeInfo> list;
    for (const Entry& entry : entries) {
      const ExportEntry& exported = ExportEntryOf(entry.id);
      // A mismatch is a mistake in the tables, not in a user's input, so it ends the program
      // rather than throwing.
      if (static_cast<std::size_t>(exported.parameter_count) != entry.parameter_names.size()) {
        std::abort();  // the export table and the names above disagree
      }
      list.push_back({entry.id, std::string(exported.name), entry.short_name, entry.parameter_names,
                      entry.description, entry.models});
    }
    return list;
  }();
  return shapes;
}

// Case is ignored, so "ROB_LET" finds "rob_let". The first match in table order wins, and an
// unknown name gives null.
const ShapeInfo* FindShape(std::string_view name) {
  const std::string lower = Lowercase(name);
  for (const ShapeInfo& shape : Shapes()) {
    if (Lowercase(shape.export_name) == lower || shape.short_name == lower) return &shape;
  }
  return nullptr;
}

const ShapeInfo& LookUpShape(std::string_view name) {
  const ShapeInfo* shape = FindShape(name);
  if (shape == nullptr) {
    std::string names;
    for (const ShapeInfo& known : Shapes()) names += (names.empty() ? "" : ", ") + known.short_name;
    throw UsageError("unknown shape " + Quoted(std::string(name)) + " (" + names +
                     ", or their export names)");
  }
  return *shape;
}

// The count is checked first, which keeps the later loop's index valid in both vectors. Values are
// only required to be finite, so t = 1.5 passes.
void CheckParameters(const ShapeInfo& shape, const std::vector<double>& parameters) {
  const std::size_t wanted = shape.parameter_names.size();
  if (parameters.size() != wanted) {
    std::string names;
    for (const std::string& name : shape.parameter_names) {
      if (!names.empty()) names += " and ";
      names += name;
    }
    if (wanted == 0) {
      throw UsageError(shape.export_name + " takes no parameters, got " +
                       std::to_string(parameters.size()));
    }
    throw UsageError(shape.export_name + " takes " + std::to_string(wanted) + " parameter" +
                         (wanted == 1 ? "" : "s") + " (" + names + "), got " +
                         std::to_string(parameters.size()) + "; give " + names,
                     Setting::kParameters);
  }
  for (std::size_t i = 0; i < wanted; ++i) {
    if (!std::isfinite(parameters[i])) {
      throw UsageError("parameter " + shape.parameter_names[i] + " of " + shape.export_name +
                       " is " + ShortestText(parameters[i]) + ", not a finite number");
    }
  }
}

std::vector<double> ParseParameters(const ShapeInfo& shape, const std::vector<std::string>& texts) {
  std::vector<double> parameters;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    // A text beyond the shape's parameters has no name, so it is called by its place, counted from
    // 1: a third text for meta4 is "#3".
    std::string name = std::string("#").append(std::to_string(i + 1));
    if (i < shape.parameter_names.size()) name = shape.parameter_names[i];
    double value = 0;
    const NumberText read = ReadReal(text, value);
    if (read != NumberText::kNumber) {
      throw UsageError("parameter " + name + " of " + shape.export_name + " is " + Quoted(text) +
                       (read == NumberText::kTooLarge ? ", too large" : ", not a number"));
    }
    parameters.push_back(value);
  }
  // The count is checked only after every text has been read, so an unreadable surplus text is
  // reported as such before the wrong count is.
  CheckParameters(shape, parameters);
  return parameters;
}

std::string DescribeParameters(const ShapeInfo& shape, const std::vector<double>& parameters) {
  std::string text;
  // Stops at the shorter of the two lists, so a wrong count cannot read past either.
  for (std::size_t i = 0; i < parameters.size() && i < shape.parameter_names.size(); ++i) {
    if (!text.empty()) text += ", ";
    text += shape.parameter_names[i] + " = " + ShortestText(parameters[i]);
  }
  return text;
}

// A shape without parameters gives just its short name; a negative parameter puts its minus sign
// right after the separating dash.
std::string FileStem(const ShapeInfo& shape, const std::vector<double>& parameters) {
  std::string stem = shape.short_name;
  for (const double parameter : parameters) {
    stem += '-';
    stem += ShortestText(parameter);
  }
  return stem;
}

}  // namespace zembra::toolkit::inline shapes
