// Pictures from Python: render, slice and animation frames as numpy RGBA
// arrays, checked and made as the commands make them, and the picture files
// written by the same encoders (so the same picture gives the same bytes).
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "arrays.h"
#include "bindings.h"
#include "bound_shape.h"
#include "long_work.h"
#include "toolkit/core/error.h"
#include "toolkit/io/picture_writers.h"
#include "toolkit/io/png_writer.h"
#include "toolkit/job/picture_jobs.h"
#include "toolkit/picture/picture_limits.h"

namespace zembra::python {

namespace {

using namespace zembra::toolkit;
using namespace zembra::toolkit::picture;

// An empty view asks for the shape's own (the request's default_view).
RenderOptions LookOptions(int width, int height, const std::string& view,
                          const std::string& projection, const std::string& background,
                          py::handle frame, int threads) {
  // The view has to be set before the perspective. ParseView's result replaces the whole of
  // options.view, so a perspective stored earlier would be lost with it. With an empty view the
  // defaults stay and the projection is still applied to them. The frame is a Python object, which
  // is why this runs before the GIL is released.
  RenderOptions options;
  options.width = width;
  options.height = height;
  if (!view.empty()) options.view = ParseOrUsageError([&] { return ParseView(view); });
  if (!frame.is_none()) options.frame = AsBox(frame);
  options.view.perspective = ParseOrUsageError([&] { return ParsePerspective(projection); });
  options.background = ParseOrUsageError([&] { return ParseBackground(background); });
  options.threads = Threads(threads);
  return options;
}

// Runs the picture job as long work (progress, Ctrl-C, the GIL released).
template <class Request, class Job>
PictureResult RunPictureJob(const Request& request, py::handle progress, const Job& job) {
  // The job assigns this local from the worker thread through the reference capture. That is sound
  // because RunLongWork waits for the work to end before it returns or throws, so neither `result`
  // nor `request` can go away under the job. If the job fails, the exception leaves from
  // RunLongWork and the empty result is not returned.
  PictureResult result;
  RunLongWork(progress, [&](const WorkControl& control) { result = job(request, control); });
  return result;
}

// Gives nested tuples, lower corner first: a box from (-1, -1, -1) to (1, 2, 3) becomes ((-1, -1,
// -1), (1, 2, 3)). It makes Python objects, so the GIL must be held.
py::tuple BoxTuple(const Box3& box) {
  return py::make_tuple(py::make_tuple(box.min[0], box.min[1], box.min[2]),
                        py::make_tuple(box.max[0], box.max[1], box.max[2]));
}

// The picture and the frame its camera framed.
py::tuple Render(const std::string& name, const std::vector<double>& parameters, py::handle box,
                 int width, int height, const std::string& view, const std::string& projection,
                 const std::string& background, py::handle frame, int threads,
                 py::handle progress) {
  RenderRequest request;
  request.shape = Request(name, parameters, box);
  request.options = LookOptions(width, height, view, projection, background, frame, threads);
  // Must be the same test as in LookOptions: an empty string leaves options.view unparsed there,
  // and this flag tells the job so.
  request.default_view = view.empty();
  PictureResult result = RunPictureJob(request, progress, &RenderShape);
  // Waits until RunLongWork has returned, when the GIL is held again.
  WarnIfBeyond(result.beyond);
  // Moves out the first image alone; the frame is a separate member and can still be read,
  // whichever argument is evaluated first.
  return py::make_tuple(ImageArray(std::move(result.images.front())), BoxTuple(result.frame));
}

// The picture, its extent (left, right, bottom, top) and its axes' names.
py::tuple SliceArray(const std::string& name, const std::vector<double>& parameters, py::handle box,
                     const std::string& axis, double at, int width, int height, bool colour_bar,
                     bool axes, int threads, py::handle progress) {
  SliceRequest request;
  request.shape = Request(name, parameters, box);
  // Parsed before the work starts, so a bad axis name fails without a thread being started.
  request.options.axis = ParseOrUsageError([&] { return ParseAxis(axis); });
  request.options.at = at;
  request.options.width = width;
  request.options.height = height;
  request.options.colour_bar = colour_bar;
  request.options.axes = axes;
  request.options.threads = Threads(threads);
  PictureResult result = RunPictureJob(request, progress, &SliceShape);
  WarnIfBeyond(result.beyond);
  // Two one-character names, for the horizontal and vertical axes of the picture; each is turned
  // into a string of length one below.
  const std::array<char, 2> names = SliceAxisNames(request.options.axis);
  return py::make_tuple(
      ImageArray(std::move(result.images.front())),
      py::make_tuple(result.extent[0], result.extent[1], result.extent[2], result.extent[3]),
      py::make_tuple(std::string(1, names[0]), std::string(1, names[1])));
}

// A morph's frames, as the animate command makes them, copied into one
// array as part of the long work; with the frame and each frame's parameters.
py::tuple Animate(const std::string& name, py::handle box, int frames, int width, int height,
                  const std::string& view, const std::string& projection,
                  const std::string& background, py::handle frame,
                  const std::vector<std::vector<double>>& at,
                  const std::vector<std::vector<double>>& path, int threads, py::handle progress) {
  AnimateRequest request;
  // The shape gets an empty parameter list: `at` and `path` go into the request instead, and the
  // parameters of the frames come back in result.parameters.
  request.shape = Request(name, {}, box);
  request.frames = frames;
  request.at = at;
  request.path = path;
  request.options = LookOptions(width, height, view, projection, background, frame, threads);
  request.default_view = view.empty();
  // The array is sized by the count returned here, not by `frames`. The copy loop below runs over
  // result.images without a bound of its own, so the two counts must agree.
  const int count = CheckAnimateRequest(request);  // before the array is sized
  // The array starts uninitialised and is filled by the copies below. With the defaults and 48
  // frames it takes 48 * 400 * 400 * 4 = 30,720,000 bytes.
  py::array_t<std::uint8_t> out(
      {py::ssize_t(count), py::ssize_t(height), py::ssize_t(width), py::ssize_t(4)});
  // Taken while the GIL is held, so that the worker needs nothing but a plain pointer. `out` owns
  // the memory and outlives the work, and no Python code has seen it yet.
  std::uint8_t* data = out.mutable_data();
  // These carry the small results out of the lambda, whose PictureResult ends with it.
  Beyond beyond = Beyond::kNone;
  Box3 framed;
  std::vector<std::vector<double>> parameters;
  RunLongWork(progress, [&](const WorkControl& control) {
    PictureResult result = AnimateShape(request, control);
    beyond = result.beyond;
    framed = result.frame;
    parameters = result.parameters;
    // Bytes in one frame, widened to size_t before multiplying so that the product is not computed
    // in int. At 400 by 400 with four-byte pixels this is 640,000, so frame 2 starts at byte
    // 1,280,000. The layout matches the array's (height, width, 4) as long as Rgba8 is four bytes.
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * sizeof(Rgba8);
    for (std::size_t f = 0; f < result.images.size(); ++f) {
      // A cancel is noticed between frames. The exception then discards the partly filled array,
      // since Animate does not reach its return.
      ThrowIfCancelled(control);
      std::memcpy(data + f * bytes, result.images[f].pixels.data(), bytes);
      result.images[f].pixels = {};  // frees the frame once copied
    }
  });
  WarnIfBeyond(beyond);
  return py::make_tuple(out, BoxTuple(framed), parameters);
}

// Copies the bytes into a Python object, so the vector may be freed afterwards; needs the GIL.
py::bytes Bytes(const std::vector<std::uint8_t>& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

void AddPictures(py::module_& module) {
  module.def("render", &Render, py::arg("name"), py::arg("parameters"), py::arg("box") = py::none(),
             py::arg("width") = 800, py::arg("height") = 800, py::arg("view") = "",
             py::arg("projection") = "orthographic", py::arg("background") = "#f2f1ec",
             py::arg("frame") = py::none(), py::arg("threads") = 0,
             py::arg("progress") = py::none(),
             "A shaded picture of the solid as an (H, W, 4) uint8 array, and its frame.");
  // py::arg names are matched to SliceArray's parameters by position, so their order must follow
  // its signature; the keyword `colorbar` feeds `colour_bar`.
  module.def("slice", &SliceArray, py::arg("name"), py::arg("parameters"),
             py::arg("box") = py::none(), py::arg("axis") = "z", py::arg("at") = 0.0,
             py::arg("width") = 800, py::arg("height") = 800, py::arg("colorbar") = false,
             py::arg("axes") = false, py::arg("threads") = 0, py::arg("progress") = py::none(),
             "The field on a plane as an (H, W, 4) uint8 array, its extent and axes' names.");
  module.def("animate", &Animate, py::arg("name"), py::arg("box") = py::none(),
             py::arg("frames") = 48, py::arg("width") = 400, py::arg("height") = 400,
             py::arg("view") = "", py::arg("projection") = "orthographic",
             py::arg("background") = "#f2f1ec", py::arg("frame") = py::none(),
             py::arg("at") = std::vector<std::vector<double>>{},
             py::arg("path") = std::vector<std::vector<double>>{}, py::arg("threads") = 0,
             py::arg("progress") = py::none(),
             "A morph's frames as an (F, H, W, 4) uint8 array, the frame and their parameters.");
  module.def(
      "encode_png",
      [](py::handle image) {
        // The Python object is read here with the GIL held; the pixels are copied later, on the
        // worker, from `picture`, which outlives the work.
        const PictureArray picture = PictureArray::Image(image, "image");
        std::vector<std::uint8_t> bytes;
        // With None there is no progress callback, but the watch still checks for signals, so
        // Ctrl-C can stop the encoding.
        RunLongWork(py::none(), [&](const WorkControl& control) {
          bytes = EncodePng(picture.Copy(control).front(), control);
        });
        return Bytes(bytes);
      },
      py::arg("image"), "The picture as PNG bytes.");
  module.def(
      "save_png",
      [](py::handle image, const std::string& path, py::handle progress) {
        // Comes first so that an unsuitable path is refused before the image is read or an output
        // file opened.
        RequirePngPath(path);
        const PictureArray picture = PictureArray::Image(image, "image");
        // If the copy or the encoder throws, SaveAsLongWork does not reach its Commit, and
        // whatever was at `path` stays.
        SaveAsLongWork(path, progress, [&](AtomicOutputFile& file, const WorkControl& control) {
          WritePng(picture.Copy(control).front(), file, control);
        });
      },
      py::arg("image"), py::arg("path"), py::arg("progress") = py::none(),
      "Writes the picture to `path` (.png), whole or not at all.");
  module.def(
      "encode_animation",
      [](py::handle frames, double fps, const std::string& format) {
        CheckFrameRate(fps, "fps");
        // The match is exact, so "GIF" is refused. The choice below relies on this test: what is
        // not "gif" there can only be "png".
        if (format != "gif" && format != "png") {
          throw UsageError("unknown animation format " + Quoted(format) + " (gif or png)");
        }
        const PictureArray images = PictureArray::Frames(frames);
        const AnimationFormat chosen =
            format == "gif" ? AnimationFormat::kGif : AnimationFormat::kAnimatedPng;
        std::vector<std::uint8_t> bytes;
        RunLongWork(py::none(), [&](const WorkControl& control) {
          bytes = EncodeAnimation(images.Copy(control), fps, chosen, control);
        });
        return Bytes(bytes);
      },
      py::arg("frames"), py::arg("fps"), py::arg("format"),
      "The frames as an animated GIF ('gif') or animated PNG ('png') that loops forever.");
  module.def(
      "save_animation",
      [](py::handle frames, const std::string& path, double fps, py::handle progress) {
        // Here the format comes from the path, not from an argument. It and the frame rate are
        // settled before the frames are read and the file is opened.
        const AnimationFormat format = AnimationFormatForPath(path);
        CheckFrameRate(fps, "fps");
        const PictureArray images = PictureArray::Frames(frames);
        SaveAsLongWork(path, progress, [&](AtomicOutputFile& file, const WorkControl& control) {
          // The same control goes to the copy and to the writer, so a cancel can take effect in
          // either.
          WriteAnimation(images.Copy(control), fps, format, file, control);
        });
      },
      py::arg("frames"), py::arg("path"), py::arg("fps"), py::arg("progress") = py::none(),
      "Writes the frames to `path` (.gif, or .png for an animated PNG), whole or not at all.");
}

}  // namespace zembra::python
