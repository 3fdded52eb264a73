/*
 * Holds what the commands share about the shape: the options that name it and its box, the job
 * request made from them, and the texts for file names, warnings and help. AddShapeOptions fills a
 * ShapeOptions during parsing, ShapeRequestFor turns that into a request, and FileStemFor takes
 * its name and parameters from the request. The --box option leaves either a named choice in
 * box_choice or six numbers in box.
 */
#include "cli/shape_options.h"

#include <climits>
#include <cstdio>

#include "cli/number_options.h"

namespace zembra::cli {

using namespace zembra::toolkit;

// Tests only that the text is not empty, so an output file that does not exist yet passes.
CLI::Validator NonEmptyPath() {
  return CLI::Validator(
      [](std::string& text) { return text.empty() ? std::string("needs a path") : std::string(); },
      "PATH");
}

CLI::Validator ThreadCount() {
  // With INT_MAX as the upper end only the lower one matters in practice; a number beyond int gets
  // the same message.
  return WholeNumberFrom(
      1, INT_MAX,
      "must be a whole number from 1 up (leave it out for every CPU the process may use)");
}

void AddShapeOptions(CLI::App& command, ShapeOptions& options) {
  command
      .add_option("shape", options.shape_name,
                  "shape by export or short name (FOct or oct, FMeta2CR or cr, ...)")
      ->required();
  // Accepts up to two values for any shape. The texts are read against the shape itself later, in
  // ShapeRequestFor, when its name is known.
  command
      .add_option("-p,--parameters", options.parameters,
                  "morph parameters: t for the two-model morphs, s u for meta4")
      ->option_text("T | S U")
      ->expected(0, 2)
      ->allow_extra_args(false);
  command
      .add_option("--library", options.library_path,
                  "evaluate through this library's exports (dlopen, lookup by name): "
                  "values only")
      ->option_text("FILE")
      ->check(NonEmptyPath());
  command
      .add_option_function<std::vector<std::string>>(
          "--box",
          [&options](const std::vector<std::string>& texts) {
            // Emptied first, so that a named choice leaves no numbers behind: GivenBox takes an
            // empty box to mean that none were given.
            options.box.clear();
            // A single value is looked up as a name, even if it is a number. expected(1, 6) also
            // lets two to five values through, and the count test below refuses those.
            if (texts.size() == 1) {
              const std::optional<BoxChoice> choice = BoxChoiceNamed(texts[0]);
              if (!choice) {
                throw CLI::ValidationError(
                    "--box",
                    Quoted(texts[0]) + " is not " + BoxChoiceNames() + " (or give six numbers)");
              }
              options.box_choice = *choice;
              return;
            }
            if (texts.size() != 6) {
              throw CLI::ValidationError("--box", "takes " + BoxChoiceNames() +
                                                      ", or six numbers, got " +
                                                      std::to_string(texts.size()) + " values");
            }
            for (const std::string& text : texts)
              options.box.push_back(RealNumberOf("--box", text));
          },
          "the region: figure (the default: the shape's figure, one box for a morph's whole "
          "range), fit (the figure at these parameters alone), solid (the whole solid, Oct's "
          "detached bar too), or six numbers: xmin ymin zmin xmax ymax zmax")
      ->option_text("figure|fit|solid|XMIN YMIN ZMIN XMAX YMAX ZMAX")
      ->expected(1, 6);
  AddWholeNumber(
      command, "--threads", options.threads,
      "worker threads (default: every CPU the process may use; more are capped at those)")
      ->check(ThreadCount());
}

std::optional<Box3> GivenBox(const ShapeOptions& options) {
  if (options.box.empty()) return std::nullopt;
  Box3 box;
  // A box that is not empty holds six numbers, the three minima first, so a + 3 reaches 5 at most.
  for (int a = 0; a < 3; ++a) {
    box.min[a] = options.box[static_cast<std::size_t>(a)];
    box.max[a] = options.box[static_cast<std::size_t>(a) + 3];
  }
  return box;
}

ShapeRequest ShapeRequestFor(const ShapeOptions& options) {
  ShapeRequest request;
  request.name = options.shape_name;
  // Without -p the job's own check says what the shape takes.
  if (!options.parameters.empty()) {
    request.parameters = ParseParameters(LookUpShape(options.shape_name), options.parameters);
  }
  request.library = options.library_path;
  request.box = GivenBox(options);
  request.box_choice = options.box_choice;
  return request;
}

std::string BeyondBoxNote(Beyond beyond) {
  const std::string warning = BeyondBoxWarning(beyond);
  // Begins with a semicolon because the callers print it straight after the output path; an empty
  // result leaves the summary line as it is.
  return warning.empty() ? "" : "; warning: " + warning + " (--box solid includes them)";
}

std::string FileStemFor(const ShapeRequest& request) {
  // Goes by the shape looked up and not by the name as typed, which may be the export name or the
  // short one.
  return FileStem(LookUpShape(request.name), request.parameters);
}

void WarnWhereNan(const NanScan& scan) {
  // Only a field that is NaN at some points and not at others gets the warning. It goes to stderr,
  // so it cannot mix with output bytes on standard output.
  if (!scan.Anywhere() || scan.Everywhere()) return;
  std::fprintf(
      stderr, "zembra: warning: the field is NaN at %llu of %llu points sampled in the box\n",
      static_cast<unsigned long long>(scan.nan), static_cast<unsigned long long>(scan.points));
}

std::string ShapeNamesHelp() {
  std::string text = "Shapes:";
  for (const ShapeInfo& shape : Shapes()) text += " " + shape.short_name;
  return text + " (or their export names; zembra list describes them)";
}

}  // namespace zembra::cli
