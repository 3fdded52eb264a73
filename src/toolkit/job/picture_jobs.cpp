/*
 * Turns a request for a render, a slice or an animation into images in memory and, when an output
 * is named, into a picture file as well. Each job checks its numbers, finds its shape, opens the
 * output, draws, then encodes and commits, so a bad size or shape fails before an output is
 * opened. The open file is passed on as a pointer, and a null one turns the commit step into
 * nothing while the images are still returned. An animation goes through one shared check that
 * settles its frames' parameters first. The summaries need the request beside the result, because
 * the picture's size is read from the request.
 */
#include "toolkit/job/picture_jobs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/io/atomic_output.h"
#if defined(ZEMBRA_TOOLKIT_HAS_PICTURE_FILES)
#include "toolkit/io/png_writer.h"
#endif
#include "toolkit/picture/animation.h"
#include "toolkit/picture/picture_limits.h"

namespace zembra::toolkit::inline job {

namespace {

using picture::RgbaImage;

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The steady clock never runs backward, so a change of the system's time during a job cannot spoil
// the seconds reported.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#if defined(ZEMBRA_TOOLKIT_HAS_PICTURE_FILES)
// A constant beside the macro lets OpenPicture refuse with an ordinary if, which is compiled in
// both kinds of build.
constexpr bool kPictureFiles = true;
#else
constexpr bool kPictureFiles = false;  // no PNG or GIF encoder in this build
#endif

// The output file for a picture job, opened before the work so that a path
// that cannot be written fails at once; none when the request asks for none.
std::unique_ptr<AtomicOutputFile> OpenPicture(const std::string& output,
                                              const std::string& library) {
  // Null is how the rest of the job learns that no file is wanted: PicturesShare then gives the
  // drawing all of the progress, and the commit helpers return at once.
  if (output.empty()) return nullptr;
  // Without an encoder no file is ever opened here, so the commit helpers of such a build see only
  // null.
  if (!kPictureFiles) throw UsageError("this build writes no picture files");
  RefuseToReplaceInput(output, library, "the library it loads");
  return std::make_unique<AtomicOutputFile>(output);
}

std::unique_ptr<AtomicOutputFile> OpenPng(const std::string& output, const std::string& library) {
#if defined(ZEMBRA_TOOLKIT_HAS_PICTURE_FILES)
  // The name is checked before OpenPicture opens anything. An empty output asks for no file and
  // standard output has no extension, so both pass by.
  if (!output.empty() && output != kStandardOutputPath) RequirePngPath(output);
#endif
  return OpenPicture(output, library);
}

// The share of a picture job's progress its pictures take; encoding the
// file takes the rest.
double PicturesShare(const AtomicOutputFile* file) { return file == nullptr ? 1.0 : 0.85; }

// Writes and commits the job's file, if it has one.
void CommitPng(AtomicOutputFile* file, const RgbaImage& image, const WorkControl& work) {
  if (file == nullptr) return;
#if defined(ZEMBRA_TOOLKIT_HAS_PICTURE_FILES)
  // With a file the drawing reported progress from 0 to 0.85, and encoding carries it on from 0.85
  // to 1. Commit comes last, so an exception while encoding leaves the output uncommitted.
  WritePng(image, *file, PartOfWork(work, PicturesShare(file), 1));
  file->Commit();
#else
  (void)image, (void)work;
#endif
}

// The encoder takes the whole list of frames at once, which is why every frame stays in memory
// until the end and CheckedMorph counts them all.
void CommitAnimation(AtomicOutputFile* file, const std::vector<RgbaImage>& frames, double fps,
                     AnimationFormat format, const WorkControl& work) {
  if (file == nullptr) return;
#if defined(ZEMBRA_TOOLKIT_HAS_PICTURE_FILES)
  WriteAnimation(frames, fps, format, *file, PartOfWork(work, PicturesShare(file), 1));
  file->Commit();
#else
  (void)frames, (void)fps, (void)format, (void)work;
#endif
}

// The options with the shape's own view when asked for, the projection kept.
picture::RenderOptions OptionsWithView(const picture::RenderOptions& options, bool default_view,
                                       const std::string& shape_name) {
  picture::RenderOptions chosen = options;
  if (default_view) {
    // This replaces the whole view, the projection included, so the caller's perspective has to be
    // put back after it.
    chosen.view = picture::DefaultView(shape_name);
    chosen.view.perspective = options.view.perspective;
  }
  return chosen;
}

// Size, threads and memory of one picture.
void CheckPicture(int width, int height, int threads, std::uint64_t bytes, const char* what) {
  picture::CheckPictureSize(width, height);
  // Called only for the error it may throw: the count it returns is dropped, and the drawing gets
  // the thread number as it was requested.
  CheckedThreads(threads);
  CheckMemory(bytes, std::string("a ") + SizeText(width, height) + " " + what);
}

}  // namespace

PictureResult RenderShape(const RenderRequest& request, const WorkControl& work) {
  CheckPicture(request.options.width, request.options.height, request.options.threads,
               picture::RenderMemoryBytes(request.options.width, request.options.height),
               "picture");
  // A frame given by the caller is checked before the shape is resolved, so a bad one costs no
  // work.
  if (request.options.frame) CheckBox(*request.options.frame);
  const ResolvedShape shape = ResolveShape(request.shape, work);
  const picture::RenderOptions options =
      OptionsWithView(request.options, request.default_view, shape.name);
  // Opened only once the shape is known, so a wrong name or parameter does not touch the output.
  const std::unique_ptr<AtomicOutputFile> file = OpenPng(request.output, request.shape.library);
  PictureResult result;
  result.shape_name = shape.name;
  result.box = shape.box;
  result.beyond = shape.beyond;
  result.nan = ScanForNan(*shape.field, shape.box);
  // The clock starts after the shape is resolved and scanned for NaN, so the seconds cover drawing
  // and encoding only.
  const auto start = std::chrono::steady_clock::now();
  picture::RenderResult rendered = picture::Render(*shape.field, shape.box, options,
                                                   PartOfWork(work, 0, PicturesShare(file.get())));
  // The image must be encoded before it is moved into the result below; after the move there would
  // be nothing sound left to write.
  CommitPng(file.get(), rendered.image, work);
  result.counts = rendered.counts;
  result.frame = rendered.frame;
  result.images.push_back(std::move(rendered.image));
  result.seconds = SecondsSince(start);
  return result;
}

PictureResult SliceShape(const SliceRequest& request, const WorkControl& work) {
  const picture::SliceOptions& options = request.options;
  CheckPicture(options.width, options.height, options.threads,
               picture::SliceMemoryBytes(options.width, options.height), "slice");
  // The axis later indexes the box's ends in PlaneOutsideBox and the letters in SliceSummary, so
  // both rely on this range.
  if (options.axis < 0 || options.axis > 2) {
    throw UsageError("the slice's axis is x, y or z (0, 1 or 2), got " +
                     std::to_string(options.axis));
  }
  // Only NaN and infinity are refused. A finite plane that misses the box still goes on to be
  // sliced, and PlaneOutsideBox lets a front end tell.
  if (!std::isfinite(options.at)) throw UsageError("the plane's coordinate must be finite");
  const ResolvedShape shape = ResolveShape(request.shape, work);
  const std::unique_ptr<AtomicOutputFile> file = OpenPng(request.output, request.shape.library);
  PictureResult result;
  result.shape_name = shape.name;
  result.box = shape.box;
  result.beyond = shape.beyond;
  const auto start = std::chrono::steady_clock::now();
  picture::SliceResult sliced = picture::Slice(*shape.field, shape.box, options,
                                               PartOfWork(work, 0, PicturesShare(file.get())));
  CommitPng(file.get(), sliced.image, work);
  result.counts.values = sliced.values;
  // The NaN count comes from the slice's own samples, so the box is not scanned as it is for a
  // render.
  result.nan = {sliced.values, sliced.nan_values};
  result.magnitude = sliced.magnitude;
  result.extent = sliced.extent;
  result.images.push_back(std::move(sliced.image));
  result.seconds = SecondsSince(start);
  return result;
}

namespace {

// Each frame's parameters: at those given, along the path given, or the tour.
std::vector<std::vector<double>> FrameParameters(const AnimateRequest& request,
                                                 const ShapeInfo& shape) {
  if (!request.at.empty() && !request.path.empty()) {
    throw UsageError("give the frames' parameters or a path through them, not both");
  }
  const std::size_t wanted = shape.parameter_names.size();
  std::string names;
  for (const std::string& name : shape.parameter_names) names += (names.empty() ? "" : ", ") + name;
  // At most one of the two lists has entries by now, so one loop checks whichever was given, and
  // neither when the tour is used.
  for (const auto* sets : {&request.at, &request.path}) {
    for (const std::vector<double>& parameters : *sets) {
      // Not CheckParameters' message alone: it asks for the picture's own parameters.
      if (parameters.size() != wanted) {
        throw UsageError("each frame of " + shape.short_name + " takes " + std::to_string(wanted) +
                         " parameter" + (wanted == 1 ? "" : "s") + " (" + names + "), got " +
                         std::to_string(parameters.size()));
      }
      CheckParameters(shape, parameters);
    }
  }
  if (!request.at.empty()) {
    // The size is capped at 2^30 before it becomes an int. A list of 2^32 + 5 sets would otherwise
    // turn into 5 and look like a short animation; capped, it is judged as 1073741824.
    picture::CheckFrameCount(int(std::min<std::size_t>(request.at.size(), 1u << 30)), "frames");
    return request.at;
  }
  picture::CheckFrameCount(request.frames, "frames");
  // The frame count asked for matters only here and for the tour; parameters given frame by frame
  // bring their own count.
  if (!request.path.empty()) return picture::AlongPath(request.path, request.frames);
  return picture::MorphTour(int(shape.parameter_names.size()), request.frames);
}

// The morph to animate, its frames' parameters and their memory, checked.
struct CheckedAnimation {
  // Not owned: valid only while the ShapeInfo that LookUpShape returned lives. The parameters
  // beside it are the struct's own.
  const ShapeInfo* shape;
  std::vector<std::vector<double>> parameters;
};

CheckedAnimation CheckedMorph(const AnimateRequest& request) {
  const ShapeInfo& shape = LookUpShape(request.shape.name);
  if (shape.parameter_names.empty()) {
    throw UsageError(shape.short_name +
                     " is a plain model: only morphs animate (e.g. cr, nl, meta4)");
  }
  // Parameters given with the shape would have no effect, since each frame sets its own, so they
  // are refused rather than ignored.
  if (!request.shape.parameters.empty()) {
    throw UsageError("an animation moves the morph's parameters itself: give no parameters");
  }
  // Settled before the memory check, which needs the true number of frames.
  std::vector<std::vector<double>> parameters = FrameParameters(request, shape);
  const std::uint64_t frames = parameters.size();
  picture::CheckFrameRate(request.fps, "fps");
  const picture::RenderOptions& options = request.options;
  picture::CheckPictureSize(options.width, options.height);
  const int threads = CheckedThreads(options.threads);
  if (options.frame) CheckBox(*options.frame);
  // Both sides are widened to 64 bits before they are multiplied, so the product is not formed in
  // int. With a four-byte pixel, a 640x480 frame counts 640 * 480 * 5 = 1,536,000 bytes.
  const std::uint64_t frame_bytes =
      std::uint64_t(options.width) * std::uint64_t(options.height) * (sizeof(picture::Rgba8) + 1);
  // All frames are held together, while working memory and a stack are counted once per thread.
  // Sixty frames of 1,536,000 bytes make 92,160,000 before the threads are added.
  CheckMemory(frame_bytes * frames +
                  (picture::RenderMemoryBytes(options.width, options.height) + ThreadStackBytes()) *
                      std::uint64_t(threads),
              std::to_string(frames) + " frames of " + SizeText(options.width, options.height));
  return {&shape, std::move(parameters)};
}

// A format asked for wins over the path's extension. AnimateShape calls this only when an output
// is named, so an empty path is not looked up.
AnimationFormat AnimationFormatFor(const AnimateRequest& request) {
  if (request.format) return *request.format;
  if (request.output == kStandardOutputPath) {
    throw UsageError("standard output needs an animation format (gif or png); give one",
                     Setting::kFormat);
  }
#if defined(ZEMBRA_TOOLKIT_HAS_PICTURE_FILES)
  return AnimationFormatForPath(request.output);
#else
  throw UsageError("this build writes no picture files");
#endif
}

// The worst of the frames' findings: proven in one frame, else may in one.
Beyond BeyondAnyFrame(const picture::FieldMaker& make_field, const Box3& box,
                      bool solid_default_box, const std::vector<std::vector<double>>& tour,
                      int threads, const WorkControl& work) {
  std::vector<Beyond> frames(tour.size());
  // Each frame writes only its own slot, so the threads need no lock and the answer does not
  // depend on which finishes first.
  ParallelFor(std::int64_t(tour.size()), threads, [&](std::int64_t k, int) {
    frames[std::size_t(k)] =
        InsideBeyondBox(*make_field(tour[std::size_t(k)]), box, solid_default_box, work);
  });
  // Tried from the strongest finding down, and the first one present wins: frames of kNone,
  // kUnknown and kMay give kMay.
  for (const Beyond worst : {Beyond::kProven, Beyond::kMay, Beyond::kUnknown}) {
    if (std::find(frames.begin(), frames.end(), worst) != frames.end()) return worst;
  }
  return Beyond::kNone;
}

}  // namespace

// Runs the same check as AnimateShape and returns the number of frames, without drawing or opening
// anything. The output's format and the shape's box are not looked at here.
int CheckAnimateRequest(const AnimateRequest& request) {
  return int(CheckedMorph(request).parameters.size());
}

PictureResult AnimateShape(const AnimateRequest& request, const WorkControl& work) {
  const CheckedAnimation checked = CheckedMorph(request);
  const ShapeInfo& shape = *checked.shape;
  const std::vector<std::vector<double>>& tour = checked.parameters;
  const bool writes = !request.output.empty();
  // The GIF value only fills the variable when there is no output; CommitAnimation returns before
  // reading it.
  const AnimationFormat format = writes ? AnimationFormatFor(request) : AnimationFormat::kGif;
  if (request.shape.box) CheckBox(*request.shape.box);
  const std::string& library = request.shape.library;
  // Holds references to the shape and the library's path, so it must not be kept beyond this call
  // or the request's life.
  const picture::FieldMaker make_field = [&shape, &library](const std::vector<double>& p) {
    return MakeFieldSource(shape, p, library);
  };
  make_field(tour[0]);  // a library lacking the export fails here, before any output
  PictureResult result;
  result.shape_name = shape.short_name;
  // One box for every frame: it holds every frame's solid.
  result.box = request.shape.box ? *request.shape.box
                                 : DefaultBoxOfAll(shape, tour, request.options.threads,
                                                   CancelOnly(work), request.shape.box_choice);
  // Needs the shared box first, since each frame's field is tested against it. The solid flag is
  // set only when the box was chosen here by that rule, not when the caller gave one.
  result.beyond = BeyondAnyFrame(
      make_field, result.box, !request.shape.box && request.shape.box_choice == BoxChoice::kSolid,
      tour, request.options.threads, CancelOnly(work));
  // Opened after the box and the test beyond it, so a failure or a cancel in either leaves the
  // output alone. The clock starts after them too.
  const std::unique_ptr<AtomicOutputFile> file = OpenPicture(request.output, library);
  const auto start = std::chrono::steady_clock::now();
  const picture::RenderOptions options =
      OptionsWithView(request.options, request.default_view, shape.short_name);
  result.images =
      picture::RenderFrames(make_field, result.box, tour, options, &result.counts,
                            PartOfWork(work, 0, PicturesShare(file.get())), &result.frame);
  result.parameters = tour;
  CommitAnimation(file.get(), result.images, request.fps, format, work);
  result.seconds = SecondsSince(start);
  return result;
}

namespace {

// Pixels come in as a double, so callers multiply without integer overflow. For an animation they
// cover all frames: 500,000 evaluations over 10 frames of 100x100 are 5.0 per pixel.
std::string EvaluationsText(const EvaluationCounts& counts, double pixels) {
  char text[200];
  std::snprintf(
      text, sizeof text,
      "%llu field evaluations (%llu values, %llu enclosures, %llu gradients), %.1f per pixel",
      static_cast<unsigned long long>(counts.Total()),
      static_cast<unsigned long long>(counts.values),
      static_cast<unsigned long long>(counts.enclosures),
      static_cast<unsigned long long>(counts.gradients), double(counts.Total()) / pixels);
  return text;
}

}  // namespace

std::string FrameText(const Box3& frame) {
  std::string text;
  // The three minima come first, then the three maxima, each as x, y, z: a box from (0, 1, 2) to
  // (3, 4, 5) gives 0 1 2 3 4 5.
  for (const double* ends : {frame.min, frame.max}) {
    for (int axis = 0; axis < 3; ++axis) {
      if (!text.empty()) text += ' ';
      text += ShortestText(ends[axis]);
    }
  }
  return text;
}

std::string RenderSummary(const RenderRequest& request, const PictureResult& result) {
  const picture::RenderOptions& options = request.options;
  char text[600];
  // The text is bounded by the buffer: a very long shape name cuts the end of the summary short
  // instead of running past it.
  std::snprintf(text, sizeof text, "render %s: %dx%d, %s, %.2f s, frame %s",
                result.shape_name.c_str(), options.width, options.height,
                EvaluationsText(result.counts, double(options.width) * options.height).c_str(),
                result.seconds, FrameText(result.frame).c_str());
  return text;
}

std::string SliceSummary(const SliceRequest& request, const PictureResult& result) {
  const picture::SliceOptions& options = request.options;
  char text[400];
  // The axis picks its letter from the string, 1 giving y, so the request must be one that
  // SliceShape has accepted.
  std::snprintf(text, sizeof text,
                "slice %s at %c = %s: %dx%d, %llu field values, largest |value| %.6g, %.2f s",
                result.shape_name.c_str(), "xyz"[options.axis], ShortestText(options.at).c_str(),
                options.width, options.height,
                static_cast<unsigned long long>(result.counts.values), result.magnitude,
                result.seconds);
  return text;
}

std::string AnimateSummary(const AnimateRequest& request, const PictureResult& result) {
  const picture::RenderOptions& options = request.options;
  char text[600];
  std::snprintf(text, sizeof text, "animate %s: %d frames of %dx%d at %s fps, %s, %.2f s, frame %s",
                result.shape_name.c_str(), int(result.images.size()), options.width, options.height,
                ShortestText(request.fps).c_str(),
                EvaluationsText(result.counts, double(options.width) * options.height *
                                                   double(result.images.size()))
                    .c_str(),
                result.seconds, FrameText(result.frame).c_str());
  return text;
}

// Compares with the box the job used, not the one requested, which may be absent. A plane on a
// face counts as within: for a box from -1 to 1, 1 gives false and 1.5 gives true.
bool PlaneOutsideBox(const SliceRequest& request, const PictureResult& result) {
  const int axis = request.options.axis;
  return request.options.at < result.box.min[axis] || request.options.at > result.box.max[axis];
}

}  // namespace zembra::toolkit::inline job
