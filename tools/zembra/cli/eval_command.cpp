/*
 * Prints the value of one shape's field at one point. AddEvalCommand binds the arguments to a
 * shared EvalOptions, and its callback passes them to RunEval after parsing; RunEval resolves the
 * shape's name, reads the parameters for that shape, builds a field source and evaluates it once.
 */
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/number_options.h"
#include "cli/shape_options.h"
#include "toolkit/field/field_factory.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;

struct EvalOptions {
  std::string shape_name;
  std::vector<std::string> parameters;
  std::string library_path;
  double point[3] = {0, 0, 0};
  bool hex = false;
};

void RunEval(const EvalOptions& options) {
  const ShapeInfo& shape = LookUpShape(options.shape_name);
  // The shape is looked up first because the parameters are read against it: the -p option itself
  // takes up to two words whatever the shape.
  const std::vector<double> parameters = ParseParameters(shape, options.parameters);
  const auto field = MakeFieldSource(shape, parameters, options.library_path);
  const double value = field->Value(options.point[0], options.point[1], options.point[2]);
  // Seventeen significant digits are enough to read the same double back: 0.1 prints as
  // 0.10000000000000001, while %a shows the binary value itself.
  if (options.hex) {
    std::printf("%a\n", value);
  } else {
    std::printf("%.17g\n", value);
  }
}

}  // namespace

void AddEvalCommand(CLI::App& app) {
  auto options = std::make_shared<EvalOptions>();
  CLI::App* eval = app.add_subcommand(
      "eval", "print the shape's value at one point (negative inside), exactly: %.17g or --hex");
  eval->add_option("shape", options->shape_name, "shape by export or short name")->required();
  AddRealNumber(*eval, "x", options->point[0], "x coordinate")->required();
  AddRealNumber(*eval, "y", options->point[1], "y coordinate")->required();
  AddRealNumber(*eval, "z", options->point[2], "z coordinate")->required();
  eval->add_option("-p,--parameters", options->parameters,
                   "morph parameters: t for the two-model morphs, s u for meta4")
      ->option_text("T | S U")
      ->expected(0, 2)
      ->allow_extra_args(false);
  eval->add_option("--library", options->library_path,
                   "evaluate through this library's export (dlopen, lookup by name)")
      ->option_text("FILE")
      ->check(NonEmptyPath());
  eval->add_flag("--hex", options->hex, "print the value in C99 hexadecimal (%a)");
  eval->footer(
      "Examples:\n"
      "  zembra eval robot 0 0 0.45\n"
      "  zembra eval FMeta2CR 0 0 0.45 -p 0.5 --hex\n"
      "  zembra eval meta4 0.1 0.2 0 -p 0.25 0.75 --library build/release/src/libzembra.so.1\n" +
      ShapeNamesHelp());
  // The lambda's copy of the pointer keeps the bound fields alive until parsing is done.
  eval->callback([options] { RunEval(*options); });
}

}  // namespace zembra::cli
