// Pictures from Python: render, slice and animation frames as numpy RGBA
// arrays, checked and made as the commands make them, and the picture files
// written by the same encoders (so the same picture gives the same bytes).
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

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
#include "toolkit/core/memory.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/io/picture_writers.h"
#include "toolkit/io/png_writer.h"
#include "toolkit/picture/animation.h"
#include "toolkit/picture/picture_limits.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/picture/slice.h"

namespace zembra::python {

namespace {

using namespace zembra::toolkit;
using namespace zembra::toolkit::picture;

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

RenderOptions LookOptions(int width, int height, const std::string& view,
                          const std::string& projection, const std::string& background,
                          int threads) {
  CheckPictureSize(width, height);
  RenderOptions options;
  options.width = width;
  options.height = height;
  options.view = ParseOrUsageError([&] { return ParseView(view); });
  options.view.perspective = ParseOrUsageError([&] { return ParsePerspective(projection); });
  options.background = ParseOrUsageError([&] { return ParseBackground(background); });
  options.threads = Threads(threads);
  return options;
}

// The picture `draw` makes of the bound shape in its box (the default box
// when `box` is None), as long work: progress, Ctrl-C, the GIL released.
template <class Draw>
py::array PictureOfShape(const std::string& name, const std::vector<double>& parameters,
                         py::handle box, py::handle progress, const Draw& draw) {
  const BoundShape shape = Bind(name, parameters);
  const Box3 region = shape.BoxOr(box);
  const auto field = shape.Field();
  RgbaImage image;
  RunLongWork(progress, [&](const WorkControl& control) { image = draw(*field, region, control); });
  return ImageArray(std::move(image));
}

py::array Render(const std::string& name, const std::vector<double>& parameters, py::handle box,
                 int width, int height, const std::string& view, const std::string& projection,
                 const std::string& background, int threads, py::handle progress) {
  const RenderOptions options = LookOptions(width, height, view, projection, background, threads);
  CheckMemory(RenderMemoryBytes(width, height), "a " + SizeText(width, height) + " picture");
  return PictureOfShape(
      name, parameters, box, progress,
      [&](const FieldSource& field, const Box3& region, const WorkControl& control) {
        return picture::Render(field, region, options, control).image;
      });
}

py::array SliceArray(const std::string& name, const std::vector<double>& parameters, py::handle box,
                     const std::string& axis, double at, int width, int height, bool colour_bar,
                     int threads, py::handle progress) {
  CheckPictureSize(width, height);
  SliceOptions options;
  options.axis = ParseOrUsageError([&] { return ParseAxis(axis); });
  if (!std::isfinite(at)) throw UsageError("at must be a finite coordinate");
  options.at = at;
  options.width = width;
  options.height = height;
  options.colour_bar = colour_bar;
  options.threads = Threads(threads);
  CheckMemory(SliceMemoryBytes(width, height), "a " + SizeText(width, height) + " slice");
  return PictureOfShape(
      name, parameters, box, progress,
      [&](const FieldSource& field, const Box3& region, const WorkControl& control) {
        return Slice(field, region, options, control).image;
      });
}

// The frames of a morph's looping tour, as the animate command makes them:
// one box for every frame (the union of their default boxes unless given).
py::array Animate(const std::string& name, py::handle box, int frames, int width, int height,
                  const std::string& view, const std::string& projection,
                  const std::string& background, int threads, py::handle progress) {
  const ShapeInfo& shape = LookUpShape(name);
  if (shape.parameter_names.empty()) {
    throw UsageError(shape.short_name +
                     " is a plain model: only morphs animate (e.g. cr, nl, meta4)");
  }
  CheckFrameCount(frames, "frames");
  const RenderOptions options = LookOptions(width, height, view, projection, background, threads);
  // The frames as rendered, and again as one array.
  const std::uint64_t frame_bytes =
      std::uint64_t(width) * std::uint64_t(height) * 2 * sizeof(Rgba8);
  CheckMemory(frame_bytes * std::uint64_t(frames) +
                  RenderMemoryBytes(width, height) * std::uint64_t(options.threads),
              std::to_string(frames) + " frames of " + SizeText(width, height));
  const std::vector<std::vector<double>> tour =
      MorphTour(int(shape.parameter_names.size()), frames);
  const std::optional<Box3> given = box.is_none() ? std::nullopt : std::optional(AsBox(box));
  const FieldMaker make_field = [&shape](const std::vector<double>& parameters) {
    return MakeBuiltinFieldSource(shape, parameters);
  };
  py::array_t<std::uint8_t> out(
      {py::ssize_t(frames), py::ssize_t(height), py::ssize_t(width), py::ssize_t(4)});
  std::uint8_t* data = out.mutable_data();
  // Everything long, from the box that holds every frame's solid to the
  // copy into the array, runs as the long work.
  RunLongWork(progress, [&](const WorkControl& control) {
    const Box3 region =
        given ? *given : DefaultBoxOfAll(shape, tour, options.threads, CancelOnly(control));
    std::vector<RgbaImage> images =
        RenderFrames(make_field, region, tour, options, nullptr, control);
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * sizeof(Rgba8);
    for (std::size_t f = 0; f < images.size(); ++f) {
      ThrowIfCancelled(control);
      std::memcpy(data + f * bytes, images[f].pixels.data(), bytes);
      images[f].pixels = {};  // frees the frame once copied
    }
  });
  return out;
}

py::bytes Bytes(const std::vector<std::uint8_t>& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

void AddPictures(py::module_& module) {
  module.def("render", &Render, py::arg("name"), py::arg("parameters"), py::arg("box") = py::none(),
             py::arg("width") = 800, py::arg("height") = 800, py::arg("view") = "iso",
             py::arg("projection") = "orthographic", py::arg("background") = "#f2f1ec",
             py::arg("threads") = 0, py::arg("progress") = py::none(),
             "A shaded picture of the solid as an (H, W, 4) uint8 array.");
  module.def("slice", &SliceArray, py::arg("name"), py::arg("parameters"),
             py::arg("box") = py::none(), py::arg("axis") = "z", py::arg("at") = 0.0,
             py::arg("width") = 800, py::arg("height") = 800, py::arg("colorbar") = false,
             py::arg("threads") = 0, py::arg("progress") = py::none(),
             "The field on a plane as an (H, W, 4) uint8 array.");
  module.def("animate", &Animate, py::arg("name"), py::arg("box") = py::none(),
             py::arg("frames") = 48, py::arg("width") = 400, py::arg("height") = 400,
             py::arg("view") = "iso", py::arg("projection") = "orthographic",
             py::arg("background") = "#f2f1ec", py::arg("threads") = 0,
             py::arg("progress") = py::none(),
             "A morph's looping tour as an (F, H, W, 4) uint8 array.");
  module.def(
      "encode_png",
      [](py::handle image) {
        const PictureArray picture = PictureArray::Image(image, "image");
        std::vector<std::uint8_t> bytes;
        RunLongWork(py::none(), [&](const WorkControl& control) {
          bytes = EncodePng(picture.Copy(control).front(), control);
        });
        return Bytes(bytes);
      },
      py::arg("image"), "The picture as PNG bytes.");
  module.def(
      "save_png",
      [](py::handle image, const std::string& path, py::handle progress) {
        RequirePngPath(path);
        const PictureArray picture = PictureArray::Image(image, "image");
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
        if (format != "gif" && format != "png") {
          throw UsageError("unknown animation format '" + format + "' (gif or png)");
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
        const AnimationFormat format = AnimationFormatForPath(path);
        CheckFrameRate(fps, "fps");
        const PictureArray images = PictureArray::Frames(frames);
        SaveAsLongWork(path, progress, [&](AtomicOutputFile& file, const WorkControl& control) {
          WriteAnimation(images.Copy(control), fps, format, file, control);
        });
      },
      py::arg("frames"), py::arg("path"), py::arg("fps"), py::arg("progress") = py::none(),
      "Writes the frames to `path` (.gif, or .png for an animated PNG), whole or not at all.");
}

}  // namespace zembra::python
