// The picture commands: render, slice and animate. Each checks all of its
// input before any work starts, opens its output through AtomicOutputFile (so
// an unwritable path fails at once and no half-written file is ever left),
// encodes in memory and commits.
#include "picture/picture_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/shape_options.h"
#include "common/progress.h"
#include "common/usage_error.h"
#include "field/field_factory.h"
#include "io/atomic_output.h"
#include "picture/animation.h"
#include "picture/gif_writer.h"
#include "picture/png_writer.h"
#include "picture/renderer.h"
#include "picture/slice.h"

namespace zembra::tool {
namespace {

using namespace picture;

// A square of the largest side has 2^30 pixels, which still fits an int.
constexpr int kLargestSide = 32768;
constexpr int kMostFrames = 10000;
// By EncodeAnimatedGif's floor of 0.02 s a frame, a GIF plays no faster above 50.
constexpr double kMostFps = 100;

struct Size {
  int width = 0, height = 0;
};

// The trailing %c catches leftovers: "800x600" fills two fields and passes, while "800x600px"
// fills three and is refused. Text that stops early fills fewer than two and fails as well.
Size ParseSize(const std::string& text) {
  int width = 0, height = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) != 2 || width < 1 ||
      height < 1 || width > kLargestSide || height > kLargestSide) {
    throw UsageError("--size " + text + " is not WIDTHxHEIGHT with each side in [1, " +
                     std::to_string(kLargestSide) + "] pixels");
  }
  return {width, height};
}

// When the system does not report its memory the result is UINT64_MAX, which no request exceeds,
// so CheckMemory then lets everything through. Both factors are widened before multiplying.
std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_MAX;
  return std::uint64_t(pages) * std::uint64_t(page_size);
}

// Compares with the installed memory, not with what is free, so passing does not promise that an
// allocation succeeds. The message rounds down to whole MiB: 3,000,000 bytes print as 2.
void CheckMemory(std::uint64_t bytes, const std::string& what) {
  const std::uint64_t available = PhysicalMemoryBytes();
  if (bytes > available) {
    throw UsageError(what + " would need " + std::to_string(bytes >> 20) + " MiB, more than this machine's " +
                     std::to_string(available >> 20) + " MiB");
  }
}

// Only the text's ending is lowered, so the suffix must be given in lower case: "A.PNG" matches
// ".png".
bool EndsWith(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  std::string tail = text.substr(text.size() - suffix.size());
  // The unsigned char parameter matters because tolower is undefined for negative values, which
  // bytes of a non-ASCII path can have where char is signed.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == suffix;
}

void RequirePngPath(const std::string& path) {
  if (!EndsWith(path, ".png")) throw UsageError("output " + path + " must end in .png");
}

// Turns the std::invalid_argument of a picture parser into a UsageError with the same text. Other
// exceptions pass through unchanged, so wrap only the parsing itself and not the work that follows
// it.
template <class Parse>
auto ParseOrUsageError(const Parse& parse) {
  try {
    return parse();
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
}

// True means perspective. The match is exact, so "Perspective" is refused.
bool ParsePerspective(const std::string& text) {
  if (text == "orthographic") return false;
  if (text == "perspective") return true;
  throw UsageError("unknown projection '" + text + "' (orthographic or perspective)");
}

// Commit must stay last: an exception during the write then leaves before the output is committed.
void WriteFile(AtomicOutputFile& output, const std::vector<std::uint8_t>& bytes) {
  output.Write(bytes.data(), bytes.size());
  output.Commit();
}

// Turns fractions of work done into the reporter's units (percent, frames).
class FractionProgress {
 public:
  FractionProgress(const std::string& label, std::uint64_t units) : units_(units), reporter_(label, units) {}
  // The returned callback holds `this`, so the object must stay alive and in place for as long as
  // the callback may be called.
  ProgressCallback Callback() {
    return [this](double fraction) {
      // The product is cut to a whole unit, so 0.996 of 100 reports 99 and the last unit waits for
      // a fraction of 1.
      const auto units = std::uint64_t(std::clamp(fraction, 0.0, 1.0) * double(units_));
      // Only growth is passed on. Without the test, a fraction lower than an earlier one would
      // make the unsigned difference wrap to a huge advance.
      if (units > reported_) reporter_.Advance(units - reported_);
      reported_ = std::max(reported_, units);
    };
  }
  void Finish() { reporter_.Finish(); }

 private:
  std::uint64_t units_;
  ProgressReporter reporter_;
  std::uint64_t reported_ = 0;  // only touched by the callback, never two calls at once
};

// The steady clock does not jump when the system time is changed, so the difference cannot be
// negative.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `pixels` is a double because the product can pass the range of int: 32768 × 32768 × 10000 is
// about 1.07e13. Callers convert the first factor so that the multiplication itself is done in
// double.
std::string Evaluations(const EvaluationCounts& counts, double pixels) {
  // Four counts of up to 20 digits, the fixed words and the rate come to fewer than 200
  // characters, so nothing is cut off.
  char text[200];
  std::snprintf(text, sizeof text,
                "%llu field evaluations (%llu values, %llu enclosures, %llu gradients), %.1f per pixel",
                static_cast<unsigned long long>(counts.Total()),
                static_cast<unsigned long long>(counts.values),
                static_cast<unsigned long long>(counts.enclosures),
                static_cast<unsigned long long>(counts.gradients), double(counts.Total()) / pixels);
  return text;
}

// A plain char array, so the footers wrap it in std::string before joining other text with +.
const char kSearchHelp[] =
    "Rays are stepped through the box in beams of 8x8 pixels with the interval enclosure (spans "
    "that cannot hold the surface are skipped), then by values at half-pixel steps; the first "
    "crossing is refined to adjacent doubles and shaded with the exact gradient. With --library "
    "(values only) rays take fixed steps of one pixel's width and normals come from central "
    "differences.";

// --- what render and animate share: how the picture looks ---------------------

struct LookOptions {
  // Must stay the first member: the commands set their own default with LookOptions{"800x800"} or
  // {"400x400"}, which fills the first member and leaves the others at their defaults.
  std::string size;
  std::string view = "iso";
  std::string projection = "orthographic";
  std::string background = "#f2f1ec";
};

// CLI11 keeps references to the members of `look` and writes to them while parsing, so `look` must
// outlive the command. The defaults shown in the help are read here, so they must already be set.
void AddLookOptions(CLI::App& command, LookOptions& look, const char* view_help) {
  command.add_option("--size", look.size, "WIDTHxHEIGHT in pixels")->capture_default_str();
  command.add_option("--view", look.view, view_help)->capture_default_str();
  command.add_option("--projection", look.projection, "orthographic or perspective (30 degrees)")
      ->capture_default_str();
  command.add_option("--background", look.background, "transparent, white, black or #RRGGBB")
      ->capture_default_str();
}

/// Render options from the look options and the thread count; throws UsageError on bad values.
RenderOptions RenderOptionsFor(const LookOptions& look, const ShapeOptions& shape) {
  const Size size = ParseSize(look.size);
  RenderOptions render;
  render.width = size.width;
  render.height = size.height;
  render.view = ParseOrUsageError([&] { return ParseView(look.view); });
  // Set after ParseView, whose result replaces the whole view and would overwrite an earlier
  // value.
  render.view.perspective = ParsePerspective(look.projection);
  render.background = ParseOrUsageError([&] { return ParseBackground(look.background); });
  render.threads = ThreadCount(shape);
  return render;
}

// --- render -----------------------------------------------------------------

struct RenderCommandOptions {
  ShapeOptions shape;
  std::string output;
  LookOptions look{"800x800"};
};

// The order is deliberate: options and memory are checked before the shape is resolved, and the
// output is opened before the rendering, so a bad request costs no rendering time.
void RunRender(const RenderCommandOptions& options) {
  RequirePngPath(options.output);
  const RenderOptions render = RenderOptionsFor(options.look, options.shape);
  const Size size{render.width, render.height};
  CheckMemory(RenderMemoryBytes(size.width, size.height), "a " + options.look.size + " picture");
  const ResolvedShape shape = ResolveShape(options.shape);
  AtomicOutputFile output(options.output);

  // The time printed at the end runs from here, so it covers encoding and writing as well as
  // rendering.
  const auto start = std::chrono::steady_clock::now();
  FractionProgress progress("render " + shape.info->short_name + " (percent)", 100);
  const RenderResult result = Render(*shape.field, shape.box, render, progress.Callback());
  progress.Finish();
  WriteFile(output, EncodePng(result.image));
  std::printf("render %s: %dx%d, %s, %.2f s -> %s\n", shape.info->short_name.c_str(), size.width,
              size.height, Evaluations(result.counts, double(size.width) * size.height).c_str(),
              SecondsSince(start), options.output.c_str());
}

void AddRenderCommand(CLI::App& app) {
  // Shared ownership is needed because the options are parsed after this function has returned.
  // The registered options refer into this object, and the callback's copy of the pointer keeps it
  // alive.
  auto options = std::make_shared<RenderCommandOptions>();
  CLI::App* command = app.add_subcommand("render", "a shaded picture of the solid, ray-cast on its field (PNG)");
  AddShapeOptions(*command, options->shape);
  command->add_option("-o,--output", options->output, "the PNG file to write")->required();
  AddLookOptions(*command, options->look,
                 "front, back, side, left, top, bottom, iso, or AZ,EL in degrees "
                 "(azimuth about +y from +z towards +x, elevation above the x-z plane)");
  command->footer(std::string(kSearchHelp) +
                  "\nExamples:\n"
                  "  zembra render robot -o robot.png\n"
                  "  zembra render nihon --view side --size 400x300 -o nihon-side.png\n"
                  "  zembra render cr -p 0.5 --view 30,20 --background transparent -o half.png\n"
                  "  zembra render robot --projection perspective --view 20,15 -o robot-near.png\n"
                  "  zembra render oct --library build/release/src/libzembra.so.1 -o oct.png\n" +
                  ShapeNamesHelp());
  command->callback([options] { RunRender(*options); });
}

// --- slice ------------------------------------------------------------------

struct SliceCommandOptions {
  ShapeOptions shape;
  std::string output;
  std::string size = "800x800";
  std::string axis = "z";
  double at = 0;
  bool colour_bar = false;
};

// Follows the same order as RunRender, but without a progress report: check, resolve the shape,
// open the output, compute, commit.
void RunSlice(const SliceCommandOptions& options) {
  RequirePngPath(options.output);
  const Size size = ParseSize(options.size);
  SliceOptions slice;
  slice.axis = ParseOrUsageError([&] { return ParseAxis(options.axis); });
  // A NaN has to be stopped here, since both comparisons of the box test further down would be
  // false for it.
  if (!std::isfinite(options.at)) throw UsageError("--at must be a finite coordinate");
  slice.at = options.at;
  slice.width = size.width;
  slice.height = size.height;
  slice.colour_bar = options.colour_bar;
  slice.threads = ThreadCount(options.shape);
  CheckMemory(SliceMemoryBytes(size.width, size.height), "a " + options.size + " slice");
  const ResolvedShape shape = ResolveShape(options.shape);
  // Indexed by the axis number, so 0, 1 and 2 print as x, y and z.
  const char* axis_names = "xyz";
  // Only a note on stderr: the slice is still computed and written, because the plane may be
  // placed outside the box on purpose.
  if (options.at < shape.box.min[slice.axis] || options.at > shape.box.max[slice.axis]) {
    std::fprintf(stderr, "zembra: note: the plane %c = %g lies outside the box [%g, %g]\n",
                 axis_names[slice.axis], options.at, shape.box.min[slice.axis], shape.box.max[slice.axis]);
  }
  AtomicOutputFile output(options.output);
  const auto start = std::chrono::steady_clock::now();
  const SliceResult result = Slice(*shape.field, shape.box, slice);
  WriteFile(output, EncodePng(result.image));
  std::printf("slice %s at %c = %g: %dx%d, %llu field values, largest |value| %.6g, %.2f s -> %s\n",
              shape.info->short_name.c_str(), axis_names[slice.axis], options.at, size.width,
              size.height, static_cast<unsigned long long>(result.values), result.magnitude,
              SecondsSince(start), options.output.c_str());
}

void AddSliceCommand(CLI::App& app) {
  // Held by the callback for the same reason as in AddRenderCommand.
  auto options = std::make_shared<SliceCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "slice", "the field on a plane as a diverging colour map with the zero contour (PNG)");
  AddShapeOptions(*command, options->shape);
  command->add_option("-o,--output", options->output, "the PNG file to write")->required();
  command->add_option("--axis", options->axis, "the plane's normal: x, y or z")->capture_default_str();
  command->add_option("--at", options->at, "the plane's coordinate along the axis")->capture_default_str();
  command->add_option("--size", options->size, "WIDTHxHEIGHT of the field view in pixels")
      ->capture_default_str();
  command->add_flag("--colorbar,--colourbar", options->colour_bar,
                    "add a colour bar with the scale's values to the right");
  command->footer(
      "Inside (negative) is warm, outside cool; lighter near the surface, deeper with |value| on a "
      "log scale, thin lines at each tenth of it, the zero contour in black. Seen like render's "
      "views: z from the front, x from the side, y from the top.\n"
      "Examples:\n"
      "  zembra slice oct --axis z --at 0 -o oct-z0.png --colorbar\n"
      "  zembra slice robot --axis x --at 0.1 --size 600x600 -o robot-x.png\n"
      "  zembra slice meta4 -p 0.5 0.5 --axis y --at 0 -o middle.png\n" +
      ShapeNamesHelp());
  command->callback([options] { RunSlice(*options); });
}

// --- animate ----------------------------------------------------------------

struct AnimateCommandOptions {
  ShapeOptions shape;
  std::string output;
  // A quarter of render's default pixels per frame; even so, 48 frames make 7.68 million pixels,
  // twelve times a default render.
  LookOptions look{"400x400"};
  int frames = 48;
  // With 48 frames the default loop lasts 4 seconds.
  double fps = 12;
};

// The smallest box that holds both, taken axis by axis: [0, 1] and [-2, 0.5] give [-2, 1].
Box3 UnionOfBoxes(const Box3& a, const Box3& b) {
  Box3 result;
  for (int axis = 0; axis < 3; ++axis) {
    result.min[axis] = std::min(a.min[axis], b.min[axis]);
    result.max[axis] = std::max(a.max[axis], b.max[axis]);
  }
  return result;
}

// Refuses bad input first, then plans the parameters of every frame, fixes one box for them all,
// tries the field once and only then opens the output. RenderFrames returns the complete list of
// images, which is encoded in one go.
void RunAnimate(const AnimateCommandOptions& options) {
  const bool gif = EndsWith(options.output, ".gif");
  if (!gif && !EndsWith(options.output, ".png")) {
    throw UsageError("output " + options.output + " must end in .gif or .png (animated PNG)");
  }
  const ShapeInfo& shape = LookUpShape(options.shape.shape_name);
  // MorphTour would also reject a shape without parameters, but with std::invalid_argument;
  // testing here gives a UsageError that names the shape.
  if (shape.parameter_names.empty()) {
    throw UsageError(shape.short_name + " is a plain model: only morphs animate (e.g. cr, nl, meta4)");
  }
  // A fixed parameter would have no effect, as each frame takes its values from the tour.
  if (!options.shape.parameters.empty()) {
    throw UsageError("animate moves the morph's parameters itself: drop -p");
  }
  if (options.frames < 1 || options.frames > kMostFrames) {
    throw UsageError("--frames must be in [1, " + std::to_string(kMostFrames) + "]");
  }
  // The condition is negated so that a NaN, for which both comparisons are false, is refused too.
  if (!(options.fps > 0 && options.fps <= kMostFps)) {
    throw UsageError("--fps must be in (0, " + std::to_string(int(kMostFps)) + "]");
  }
  RenderOptions render = RenderOptionsFor(options.look, options.shape);
  const Size size{render.width, render.height};
  // The first factor is widened so that the whole product is computed in 64 bits.
  const std::uint64_t frame_bytes = std::uint64_t(size.width) * size.height * (sizeof(Rgba8) + 1);
  // All frames are in memory together until they are encoded, hence the factor of the frame count.
  // Several frames can be rendering at the same time, so the working memory of one render is
  // counted once per thread.
  CheckMemory(frame_bytes * std::uint64_t(options.frames) + RenderMemoryBytes(size.width, size.height) * render.threads,
              std::to_string(options.frames) + " frames of " + options.look.size);

  const std::vector<std::vector<double>> tour =
      MorphTour(int(shape.parameter_names.size()), options.frames);
  Box3 box;
  if (!options.shape.box.empty()) {
    for (int a = 0; a < 3; ++a) {
      // The six numbers are the three minima followed by the three maxima, so entry a + 3 is the
      // upper bound on axis a.
      box.min[a] = options.shape.box[a];
      box.max[a] = options.shape.box[a + 3];
    }
    CheckBox(box);
  } else {
    // One camera for every frame: the box holding every frame's solid.
    box = DefaultBox(shape, tour[0]);
    // The union starts from frame 0's box, so nothing but the frames' own boxes can widen it;
    // joining frame 0 again changes nothing.
    for (const std::vector<double>& parameters : tour) box = UnionOfBoxes(box, DefaultBox(shape, parameters));
  }
  const std::string library = options.shape.library_path;
  // RenderFrames calls this from several threads at once, so MakeFieldSource must tolerate
  // concurrent calls. The captures are references to `shape` and `library`, which must both
  // outlive the rendering.
  const FieldMaker make_field = [&shape, &library](const std::vector<double>& parameters) {
    return MakeFieldSource(shape, parameters, library);
  };
  make_field(tour[0]);  // a library lacking the export fails here, before any output
  AtomicOutputFile output(options.output);

  const auto start = std::chrono::steady_clock::now();
  // The units are frames, since RenderFrames reports the finished share: 0.25 of 48 advances to
  // 12.
  FractionProgress progress("animate " + shape.short_name + " (frames)", std::uint64_t(options.frames));
  EvaluationCounts counts;
  // Threads go to whole frames first: 8 threads with 48 frames use one thread inside each frame,
  // while 8 threads with 2 frames use four.
  const std::vector<RgbaImage> frames = RenderFrames(make_field, box, tour, render, &counts, progress.Callback());
  progress.Finish();
  WriteFile(output, gif ? EncodeAnimatedGif(frames, options.fps) : EncodeAnimatedPng(frames, options.fps));
  std::printf("animate %s: %d frames of %dx%d at %g fps, %s, %.2f s -> %s\n", shape.short_name.c_str(),
              options.frames, size.width, size.height, options.fps,
              Evaluations(counts, double(size.width) * size.height * options.frames).c_str(),
              SecondsSince(start), options.output.c_str());
}

void AddAnimateCommand(CLI::App& app) {
  auto options = std::make_shared<AnimateCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "animate", "a morph as a looping animation (animated GIF or animated PNG)");
  // The shared shape options include parameters, which RunAnimate refuses when they are given.
  AddShapeOptions(*command, options->shape);
  command->add_option("-o,--output", options->output, "FILE.gif or FILE.png (animated PNG)")->required();
  command->add_option("--frames", options->frames, "frames in the loop")->capture_default_str();
  command->add_option("--fps", options->fps, "frames per second")->capture_default_str();
  AddLookOptions(*command, options->look, "as for render");
  command->footer(
      "A two-model morph goes from t = 0 to 1 and back; meta4 tours the square of (s, u): Oct, "
      "Robot, Rob_let, Nihon around the edges, then across both diagonals through the middle. "
      "Frames render in parallel; the bytes are the same for any --threads. GIF frames share one "
      "256-colour palette.\n" +
      std::string(kSearchHelp) +
      "\nExamples:\n"
      "  zembra animate cr -o oct-to-robot.gif\n"
      "  zembra animate meta4 --frames 96 --fps 24 -o tour.png\n"
      "  zembra animate nl --size 256x256 --view front -o nihon-to-letters.gif\n" +
      ShapeNamesHelp());
  command->callback([options] { RunAnimate(*options); });
}

}  // namespace

// This only registers the subcommands; a command's work starts from its callback when CLI11 parses
// the command line.
void AddPictureCommands(CLI::App& app) {
  AddRenderCommand(app);
  AddSliceCommand(app);
  AddAnimateCommand(app);
}

}  // namespace zembra::tool
