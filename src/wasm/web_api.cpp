// The toolkit's C calls for JavaScript (web_api.h): the same shape lookup,
// default boxes, mesher, mesh files and slices as the zembra command, on one
// thread, with results kept here between calls.
#include "wasm/web_api.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/core/box.h"
#include "toolkit/core/error.h"
#include "toolkit/core/work.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/io/mesh_writers.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/picture/slice.h"
#include "toolkit/shapes/shape_registry.h"

// Module.onProgress(fraction), when the host has set it.
EM_JS(void, zembra_web_report_progress, (double fraction), {
  if (Module['onProgress']) Module['onProgress'](fraction);
});

namespace {

using namespace zembra::toolkit;

// The module runs on the host's one thread: the toolkit's parallel loops
// take their single-threaded path (the same code, the same bytes).
constexpr int kThreads = 1;

std::atomic<bool> cancel_flag{false};
static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free,
              "the host writes the flag as one byte");

std::string last_error;
mesh::TriangleMesh last_mesh;
std::vector<float> last_positions;
std::string last_mesh_stats;
std::vector<std::uint8_t> last_bytes;
std::vector<std::uint8_t> last_slice_rgba;
std::vector<double> last_slice_values;
std::string last_slice_info;

WorkControl Control() {
  cancel_flag = false;
  return {[](double fraction) { zembra_web_report_progress(fraction); }, &cancel_flag};
}

// The toolkit's message in JavaScript's words: what it asks for, given as
// the binding's property of that name.
std::string InJavaScriptWords(const UsageError& error) {
  switch (error.AsksFor()) {
    case Setting::kParameters:
      return std::string(error.what()) + " in parameters";
    case Setting::kBox:
      return std::string(error.what()) + " in box";
    case Setting::kFormat:
      return std::string(error.what()) + " in format";
    case Setting::kNone:
      break;
  }
  return error.what();
}

// Runs `work`, turning the toolkit's exceptions into a status and a message.
template <class Work>
int Guarded(const Work& work) {
  try {
    work();
    return ZEMBRA_WEB_OK;
  } catch (const Cancelled&) {
    last_error = "cancelled";
    return ZEMBRA_WEB_CANCELLED;
  } catch (const UsageError& error) {
    last_error = InJavaScriptWords(error);
    return ZEMBRA_WEB_BAD_INPUT;
  } catch (const std::bad_alloc&) {
    last_error = "out of memory: the browser gave the module no more; try a coarser resolution";
    return ZEMBRA_WEB_OUT_OF_MEMORY;
  } catch (const std::exception& error) {
    last_error = error.what();
    return ZEMBRA_WEB_BAD_INPUT;
  }
}

struct Shape {
  const ShapeInfo* info;
  std::vector<double> parameters;
  Box3 box;
};

Shape ResolveShape(const char* name, int name_bytes, const double* parameters, int parameter_count,
                   const double* box, int box_count) {
  if (name == nullptr || name_bytes < 0) throw UsageError("no shape given");
  if (parameter_count < 0 || (parameter_count > 0 && parameters == nullptr)) {
    throw UsageError("bad parameter list");
  }
  if (box == nullptr ? box_count != 0 : box_count != 6) {
    throw UsageError("box must hold 6 numbers (xmin, ymin, zmin, xmax, ymax, zmax), got " +
                     std::to_string(box_count));
  }
  Shape shape;
  shape.info = &LookUpShape(std::string_view(name, static_cast<std::size_t>(name_bytes)));
  shape.parameters.assign(parameters, parameters + parameter_count);
  CheckParameters(*shape.info, shape.parameters);
  if (box != nullptr) {
    for (int a = 0; a < 3; ++a) {
      shape.box.min[a] = box[a];
      shape.box.max[a] = box[a + 3];
    }
    CheckBox(shape.box);
  } else {
    shape.box = DefaultBox(*shape.info, shape.parameters);
  }
  return shape;
}

// JSON helpers: numbers with 17 significant digits (they read back as the
// same doubles), strings of the registry's plain text.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

template <class Item, class Format>
std::string List(const std::vector<Item>& items, const Format& format) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + format(items[i]);
  return text + "]";
}

std::string BoxJson(const Box3& box) {
  return List(
      std::vector<double>{box.min[0], box.min[1], box.min[2], box.max[0], box.max[1], box.max[2]},
      Number);
}

std::string VecJson(const Vec3& v) { return List(std::vector<double>{v.x, v.y, v.z}, Number); }

}  // namespace

extern "C" {

const char* zembra_web_shapes(void) {
  static const std::string json = [] {
    return List(Shapes(), [](const ShapeInfo& shape) {
      std::vector<std::string> models;
      for (ShapeId model : shape.models) {
        for (const ShapeInfo& other : Shapes()) {
          if (other.id == model) models.push_back(other.export_name);
        }
      }
      return "{\"name\": " + JsonString(shape.export_name) +
             ", \"short\": " + JsonString(shape.short_name) +
             ", \"parameters\": " + List(shape.parameter_names, JsonString) +
             ", \"description\": " + JsonString(shape.description) +
             ", \"models\": " + List(models, JsonString) + "}";
    });
  }();
  return json.c_str();
}

const char* zembra_web_error(void) { return last_error.c_str(); }

volatile uint8_t* zembra_web_cancel_flag(void) {
  return reinterpret_cast<volatile uint8_t*>(&cancel_flag);
}

int zembra_web_default_box(const char* shape, int shape_bytes, const double* parameters,
                           int parameter_count, double* box) {
  return Guarded([&] {
    if (box == nullptr) throw UsageError("no room for the box");
    const Shape resolved =
        ResolveShape(shape, shape_bytes, parameters, parameter_count, nullptr, 0);
    for (int a = 0; a < 3; ++a) {
      box[a] = resolved.box.min[a];
      box[a + 3] = resolved.box.max[a];
    }
  });
}

int zembra_web_mesh(const char* shape, int shape_bytes, const double* parameters,
                    int parameter_count, const double* box, int box_count, int resolution,
                    const double* tolerance, int uniform) {
  return Guarded([&] {
    const Shape resolved =
        ResolveShape(shape, shape_bytes, parameters, parameter_count, box, box_count);
    mesh::MeshOptions options;
    options.resolution = resolution;
    options.threads = kThreads;
    if (tolerance != nullptr) {
      mesh::CheckTolerance(*tolerance);
      options.tolerance = *tolerance;
    }
    options.uniform = uniform != 0;
    mesh::CheckMeshMemory(resolved.box, options);
    const auto field = MakeBuiltinFieldSource(*resolved.info, resolved.parameters);
    mesh::MeshStats stats;
    mesh::TriangleMesh made = mesh::MeshZeroSet(*field, resolved.box, options, &stats, Control());
    std::vector<float> positions(made.vertices.size() * 3);
    for (std::size_t v = 0; v < made.vertices.size(); ++v) {
      for (int a = 0; a < 3; ++a) positions[3 * v + a] = static_cast<float>(made.vertices[v][a]);
    }
    const EvaluationCounts& counts = stats.evaluations;
    std::string json =
        "{\"triangles\": " + std::to_string(stats.triangles) +
        ", \"vertices\": " + std::to_string(stats.vertices) +
        ", \"evaluations\": " + std::to_string(counts.Total()) +
        ", \"values\": " + std::to_string(counts.values) +
        ", \"enclosures\": " + std::to_string(counts.enclosures) +
        ", \"gradients\": " + std::to_string(counts.gradients) +
        ", \"cells_visited\": " + std::to_string(stats.cells_visited) +
        ", \"dense_grid_points\": " + std::to_string(stats.dense_grid_points) + ", \"cells\": [" +
        std::to_string(stats.cells[0]) + ", " + std::to_string(stats.cells[1]) + ", " +
        std::to_string(stats.cells[2]) + "], \"resolution\": " + std::to_string(resolution) +
        ", \"seconds\": " + Number(stats.seconds) + ", \"box\": " + BoxJson(resolved.box) +
        ", \"tolerance\": " + Number(stats.tolerance) +
        ", \"max_error\": " + Number(stats.max_error) + ", \"leaves_by_size\": " +
        List(std::vector<std::uint64_t>(stats.leaves_by_size.begin(), stats.leaves_by_size.end()),
             [](std::uint64_t n) { return std::to_string(n); }) +
        ", \"components\": " + std::to_string(stats.components) +
        ", \"euler_characteristic\": " + std::to_string(stats.euler_characteristic) + "}";
    // Only a whole result replaces the last one.
    last_mesh = std::move(made);
    last_positions = std::move(positions);
    last_mesh_stats = std::move(json);
  });
}

uint32_t zembra_web_mesh_vertex_count(void) {
  return static_cast<uint32_t>(last_mesh.vertices.size());
}
const float* zembra_web_mesh_positions(void) { return last_positions.data(); }
uint32_t zembra_web_mesh_triangle_count(void) {
  return static_cast<uint32_t>(last_mesh.triangles.size());
}
const uint32_t* zembra_web_mesh_triangles(void) {
  return last_mesh.triangles.empty() ? nullptr : last_mesh.triangles.front().data();
}
const char* zembra_web_mesh_stats(void) { return last_mesh_stats.c_str(); }

int zembra_web_encode_mesh(int format) {
  return Guarded([&] {
    if (format != 0 && format != 1) throw UsageError("mesh format 0 (STL) or 1 (PLY)");
    last_bytes = EncodeMesh(last_mesh, format == 0 ? MeshFormat::kStl : MeshFormat::kPly);
  });
}
const uint8_t* zembra_web_bytes(void) { return last_bytes.data(); }
uint32_t zembra_web_byte_count(void) { return static_cast<uint32_t>(last_bytes.size()); }

int zembra_web_slice(const char* shape, int shape_bytes, const double* parameters,
                     int parameter_count, const double* box, int box_count, int axis, double at,
                     int width, int height, int rgba) {
  return Guarded([&] {
    const auto start = std::chrono::steady_clock::now();
    const Shape resolved =
        ResolveShape(shape, shape_bytes, parameters, parameter_count, box, box_count);
    if (axis < 0 || axis > 2) throw UsageError("the slice axis is 0 (x), 1 (y) or 2 (z)");
    if (!std::isfinite(at)) throw UsageError("the slice plane's coordinate must be finite");
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
      throw UsageError("a slice is 1 to 4096 pixels a side");
    }
    const auto field = MakeBuiltinFieldSource(*resolved.info, resolved.parameters);
    picture::SliceOptions options;
    options.axis = axis;
    options.at = at;
    options.width = width;
    options.height = height;
    options.threads = kThreads;
    const picture::SlicePlane plane(resolved.box, options);
    const WorkControl work = Control();
    std::vector<std::uint8_t> pixels;
    std::vector<double> values;
    double magnitude = 0;
    std::uint64_t evaluations = 0;
    if (rgba) {
      const picture::SliceResult result = picture::Slice(*field, resolved.box, options, work);
      pixels.resize(result.image.pixels.size() * 4);
      for (std::size_t i = 0; i < result.image.pixels.size(); ++i) {
        const picture::Rgba8 p = result.image.pixels[i];
        pixels[4 * i] = p.r;
        pixels[4 * i + 1] = p.g;
        pixels[4 * i + 2] = p.b;
        pixels[4 * i + 3] = p.a;
      }
      magnitude = result.magnitude;
      evaluations = result.values;
    } else {
      // The same points as the picture's pixels, row by row.
      WorkTracker tracker(work, std::uint64_t(height));
      values.resize(std::size_t(width) * height);
      std::vector<double> xs(width), ys(width), zs(width);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const Vec3 p = plane.PointAt(x + 0.5, y + 0.5);
          xs[x] = p.x;
          ys[x] = p.y;
          zs[x] = p.z;
        }
        field->Values(xs.data(), ys.data(), zs.data(), std::size_t(width),
                      &values[std::size_t(y) * width]);
        tracker.Advance();
      }
      for (double v : values) {
        if (std::isfinite(v)) magnitude = std::max(magnitude, std::fabs(v));
      }
      evaluations = values.size();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    last_slice_info =
        "{\"top_left\": " + VecJson(plane.PointAt(0, 0)) +
        ", \"top_right\": " + VecJson(plane.PointAt(width, 0)) +
        ", \"bottom_left\": " + VecJson(plane.PointAt(0, height)) +
        ", \"magnitude\": " + Number(magnitude) + ", \"values\": " + std::to_string(evaluations) +
        ", \"seconds\": " + Number(seconds) + ", \"box\": " + BoxJson(resolved.box) + "}";
    last_slice_rgba = std::move(pixels);
    last_slice_values = std::move(values);
  });
}

const uint8_t* zembra_web_slice_rgba(void) { return last_slice_rgba.data(); }
const double* zembra_web_slice_values(void) { return last_slice_values.data(); }
const char* zembra_web_slice_info(void) { return last_slice_info.c_str(); }

}  // extern "C"
