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
#include "toolkit/core/number_text.h"
#include "toolkit/core/work.h"
#include "toolkit/io/mesh_writers.h"
#include "toolkit/job/mesh_job.h"
#include "toolkit/job/picture_jobs.h"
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

// Static storage gives the flag one address for the life of the module, so the byte pointer from
// zembra_web_cancel_flag stays good across calls.
std::atomic<bool> cancel_flag{false};
// The host pokes a plain byte, so the atomic has to be exactly that byte with no hidden lock
// beside it; otherwise the cast in zembra_web_cancel_flag would not hold.
static_assert(sizeof(std::atomic<bool>) == 1 && std::atomic<bool>::is_always_lock_free,
              "the host writes the flag as one byte");

// Written only by Guarded when a call fails. A call that succeeds leaves the old message here, so
// a host goes by the status and not by whether this is empty.
std::string last_error;
// Kept in the mesher's own form because zembra_web_encode_mesh builds its files from it; the two
// float arrays below are separate copies for the host to read.
mesh::TriangleMesh last_mesh;
std::vector<float> last_positions;
std::vector<float> last_normals;
std::string last_mesh_stats;
// The last encoded file. Meshing again does not touch it, so it holds the earlier mesh's file
// until zembra_web_encode_mesh runs again.
std::vector<std::uint8_t> last_bytes;
// A slice fills either these bytes or the values below, and replaces both, so the one not asked
// for is empty afterwards.
std::vector<std::uint8_t> last_slice_rgba;
std::vector<double> last_slice_values;
std::string last_slice_info;

// Clears the flag as a side effect, so it is called once for each run, right where the work is
// handed over: a 1 left from an earlier run cannot stop this one, and a 1 written before this
// point is lost.
WorkControl Control() {
  cancel_flag = false;
  return {[](double fraction) { zembra_web_report_progress(fraction); }, &cancel_flag};
}

// The toolkit's message in JavaScript's words: what it asks for, given as
// the binding's property of that name.
std::string InJavaScriptWords(const UsageError& error) {
  // The setting decides only the suffix: an error that asks for kBox gets " in box" after the
  // toolkit's text, and kNone leaves the text as it is.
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
  // The handlers go from the particular to the general. std::bad_alloc derives from
  // std::exception, so with the last handler placed higher, running out of memory would be
  // reported as bad input. No C++ exception of these kinds crosses the C boundary into JavaScript.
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

// The toolkit's shape request for the arguments, their lengths checked.
ShapeRequest RequestFor(const char* name, int name_bytes, const double* parameters,
                        int parameter_count, const double* box, int box_count) {
  // Only a null pointer or a negative length is refused here; an empty or unknown name goes on as
  // text for the shape lookup to judge.
  if (name == nullptr || name_bytes < 0) throw UsageError("no shape given");
  // A null array is fine with a count of 0, the way a plain model is passed.
  if (parameter_count < 0 || (parameter_count > 0 && parameters == nullptr)) {
    throw UsageError("bad parameter list");
  }
  // The condition reads in two halves: a null box must come with count 0, and a non-null one with
  // 6 or 1. So null with 6, or an array with 0 or 3, is refused before any element is read.
  if (box == nullptr ? box_count != 0 : box_count != 6 && box_count != 1) {
    throw UsageError("box must hold 6 numbers (xmin, ymin, zmin, xmax, ymax, zmax), got " +
                     std::to_string(box_count));
  }
  ShapeRequest request;
  // The explicit length keeps a NUL inside the name, where a C string assignment would cut it
  // short and might match a shape.
  request.name.assign(name, static_cast<std::size_t>(name_bytes));
  request.parameters.assign(parameters, parameters + parameter_count);
  if (box_count == 1) {
    constexpr BoxChoice kChoices[] = {BoxChoice::kFigure, BoxChoice::kFit, BoxChoice::kSolid};
    // Written as a negated match so that NaN, which equals nothing, is refused along with 1.5 or
    // 3. This has to come before the cast to int below, which is undefined for NaN and is used as
    // an array index.
    if (!(box[0] == 0 || box[0] == 1 || box[0] == 2)) {
      throw UsageError("a box choice is 0 (figure), 1 (fit) or 2 (solid)");
    }
    request.box_choice = kChoices[static_cast<int>(box[0])];
  } else if (box != nullptr) {
    Box3 given;
    // The six numbers are the three minima, then the three maxima: for a = 1, box[1] is ymin and
    // box[4] is ymax. With a null box neither branch runs and the request keeps its default
    // choice.
    for (int a = 0; a < 3; ++a) {
      given.min[a] = box[a];
      given.max[a] = box[a + 3];
    }
    request.box = given;
  }
  return request;
}

// JSON helpers: numbers in their shortest text that reads back as the same
// double, strings of the registry's plain text.
std::string Number(double value) { return ShortestText(value); }

// Puts a backslash before quotes and backslashes and copies every other byte unchanged, so the
// text must hold no control characters for the result to be valid JSON.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The separator goes before each item but the first, so no comma trails: three items give "[a, b,
// c]" and an empty vector gives "[]".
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

// A JSON value of the record's field types.
std::string JsonValue(double value) { return Number(value); }
// Integers have overloads of their own so that counts are written digit for digit and do not pass
// through double, which is exact only up to 2^53.
std::string JsonValue(std::uint64_t value) { return std::to_string(value); }
std::string JsonValue(std::int64_t value) { return std::to_string(value); }
template <class Item, std::size_t N>
std::string JsonValue(const std::array<Item, N>& items) {
  // Each element goes back through the overloads above, so an array of the integers 2, 3 and 4
  // becomes "[2, 3, 4]".
  return List(std::vector<Item>(items.begin(), items.end()),
              [](const Item& item) { return JsonValue(item); });
}

// The mesh's record as a JSON object, its fields as the one description
// names them, with the request's resolution and box.
std::string MeshJson(const MeshResult& result) {
  std::string json = "{";
  // Each field leaves a trailing ", ", which is right only because the fixed fields below always
  // follow. A field added to the record appears here by itself if its type has a JsonValue
  // overload.
  mesh::ForEachField(result.stats, [&](const char* name, const char*, const auto& value) {
    json += JsonString(name) + ": " + JsonValue(value) + ", ";
  });
  return json + "\"resolution\": " + std::to_string(result.resolution) +
         ", \"box\": " + BoxJson(result.box) +
         ", \"outside_box\": " + JsonString(BeyondBoxWarning(result.beyond)) + "}";
}
// The field's values at the slice's pixel centres, row by row: the points
// the slice picture colours, for the viewer's own colouring.
std::vector<double> SliceValues(const SliceRequest& request, const WorkControl& work, Box3& box,
                                Beyond& beyond) {
  // This path does not go through SliceShape, so it checks the axis and the coordinate itself. The
  // width and height must already be in range, as zembra_web_slice makes sure.
  const picture::SliceOptions& options = request.options;
  if (options.axis < 0 || options.axis > 2)
    throw UsageError("the slice axis is 0 (x), 1 (y) or 2 (z)");
  if (!std::isfinite(options.at)) throw UsageError("the slice plane's coordinate must be finite");
  const ResolvedShape shape = ResolveShape(request.shape);
  // The box and the warning state go back through the reference arguments, since the caller needs
  // them for the slice's JSON and the resolved shape ends with this function.
  box = shape.box;
  beyond = shape.beyond;
  const picture::SlicePlane plane(shape.box, options);
  const int width = options.width, height = options.height;
  // Progress is counted in rows: a slice 300 pixels high is 300 units, one for each Advance below.
  WorkTracker tracker(work, std::uint64_t(height));
  // The product is taken in size_t, not int. At the largest size, 4096 by 4096, this is 16,777,216
  // doubles, or 128 MiB.
  std::vector<double> values(std::size_t(width) * height);
  std::vector<double> xs(width), ys(width), zs(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The half steps move from a pixel's corner to its centre: pixel 0 is sampled at 0.5, and
      // the last of 100 at 99.5.
      const Vec3 p = plane.PointAt(x + 0.5, y + 0.5);
      xs[x] = p.x;
      ys[x] = p.y;
      zs[x] = p.z;
    }
    // A whole row is evaluated in one call and written straight to its place: with a width of 100,
    // row 2 starts at index 200.
    shape.field->Values(xs.data(), ys.data(), zs.data(), std::size_t(width),
                        &values[std::size_t(y) * width]);
    tracker.Advance();
  }
  return values;
}

// Single-precision copies of a mesh's vectors, three floats each.
std::vector<float> Floats(const std::vector<Vec3>& vectors) {
  // Vector v takes the floats 3v to 3v + 2, so the y of vertex 2 is at index 7.
  std::vector<float> floats(vectors.size() * 3);
  for (std::size_t v = 0; v < vectors.size(); ++v) {
    for (int a = 0; a < 3; ++a) floats[3 * v + a] = static_cast<float>(vectors[v][a]);
  }
  return floats;
}

}  // namespace

extern "C" {

// The text is built on the first call and kept, so later calls return the same pointer. Model ids
// are turned into export names by searching the registry, in the order the shape lists them.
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

// The pointer is into last_error, so the host copies the text before another call can fail and
// overwrite it.
const char* zembra_web_error(void) { return last_error.c_str(); }

volatile uint8_t* zembra_web_cancel_flag(void) {
  return reinterpret_cast<volatile uint8_t*>(&cancel_flag);
}

int zembra_web_default_box(const char* shape, int shape_bytes, const double* parameters,
                           int parameter_count, double* box) {
  return Guarded([&] {
    // Checked before the shape is resolved. The box is written only after ResolveShape returns, so
    // a failed call leaves the caller's array as it was.
    if (box == nullptr) throw UsageError("no room for the box");
    const ResolvedShape resolved =
        ResolveShape(RequestFor(shape, shape_bytes, parameters, parameter_count, nullptr, 0));
    for (int a = 0; a < 3; ++a) {
      box[a] = resolved.box.min[a];
      box[a + 3] = resolved.box.max[a];
    }
  });
}

int zembra_web_mesh(const char* shape, int shape_bytes, const double* parameters,
                    int parameter_count, const double* box, int box_count, int resolution,
                    const double* tolerance, int uniform, int up, const double* scale,
                    const double* height) {
  return Guarded([&] {
    MeshRequest request;
    request.shape = RequestFor(shape, shape_bytes, parameters, parameter_count, box, box_count);
    request.resolution = resolution;
    request.threads = kThreads;
    // A null pointer means "not given" and keeps the request's own default; this is why the
    // optional numbers come as pointers and not as special values.
    if (tolerance != nullptr) request.tolerance = *tolerance;
    request.uniform = uniform != 0;
    if (up != 0 && up != 1) throw UsageError("up is 0 (y) or 1 (z)");
    request.up = up == 1 ? UpAxis::kZ : UpAxis::kY;
    if (scale != nullptr) request.scale = *scale;
    if (height != nullptr) request.height = *height;
    MeshResult result = MeshShape(request, Control());
    mesh::TriangleMesh& made = result.mesh;
    // Everything that still allocates is done before the first global changes, so running out of
    // memory here leaves the previous mesh whole. The old and the new result are therefore both in
    // memory at this point.
    std::vector<float> positions = Floats(made.vertices);
    std::vector<float> normals = Floats(made.normals);
    std::string json = MeshJson(result);
    // Only a whole result replaces the last one.
    last_mesh = std::move(made);
    // These are moves, not copies, so the mesh, its arrays and its JSON change over together.
    last_positions = std::move(positions);
    last_normals = std::move(normals);
    last_mesh_stats = std::move(json);
  });
}

uint32_t zembra_web_mesh_vertex_count(void) {
  return static_cast<uint32_t>(last_mesh.vertices.size());
}
const float* zembra_web_mesh_positions(void) { return last_positions.data(); }
const float* zembra_web_mesh_normals(void) { return last_normals.data(); }
uint32_t zembra_web_mesh_triangle_count(void) {
  return static_cast<uint32_t>(last_mesh.triangles.size());
}
const uint32_t* zembra_web_mesh_triangles(void) {
  // Calling front() on an empty vector is undefined, hence the null. Otherwise the triples lie one
  // after another, and triangle t has its indices at 3t, 3t + 1 and 3t + 2.
  return last_mesh.triangles.empty() ? nullptr : last_mesh.triangles.front().data();
}
const char* zembra_web_mesh_stats(void) { return last_mesh_stats.c_str(); }

int zembra_web_encode_mesh(int format) {
  return Guarded([&] {
    if (format != 0 && format != 1) throw UsageError("mesh format 0 (STL) or 1 (PLY)");
    // The file is complete before it replaces last_bytes, so a failed encoding keeps the earlier
    // one. Pointers from zembra_web_bytes are to be fetched again after this.
    last_bytes = EncodeMesh(last_mesh, format == 0 ? MeshFormat::kStl : MeshFormat::kPly);
  });
}
const uint8_t* zembra_web_bytes(void) { return last_bytes.data(); }
uint32_t zembra_web_byte_count(void) { return static_cast<uint32_t>(last_bytes.size()); }

int zembra_web_slice(const char* shape, int shape_bytes, const double* parameters,
                     int parameter_count, const double* box, int box_count, int axis, double at,
                     int width, int height, int rgba) {
  return Guarded([&] {
    // The clock starts before the arguments are read, so "seconds" covers resolving the shape and
    // copying the pixels as well as the evaluation.
    const auto start = std::chrono::steady_clock::now();
    SliceRequest request;
    request.shape = RequestFor(shape, shape_bytes, parameters, parameter_count, box, box_count);
    // This bound comes before anything is allocated, and both branches below rely on it for their
    // sizes.
    if (width < 1 || height < 1 || width > 4096 || height > 4096) {
      throw UsageError("a slice is 1 to 4096 pixels a side");
    }
    picture::SliceOptions& options = request.options;
    options.axis = axis;
    options.at = at;
    options.width = width;
    options.height = height;
    options.threads = kThreads;
    std::vector<std::uint8_t> pixels;
    std::vector<double> values;
    double magnitude = 0;
    std::uint64_t evaluations = 0;
    Box3 sliced_box;
    Beyond beyond = Beyond::kNone;
    if (rgba) {
      const PictureResult result = SliceShape(request, Control());
      const picture::RgbaImage& image = result.images.front();
      pixels.resize(image.pixels.size() * 4);
      // The pixels are spread into bytes by name, so the order is R, G, B, A whatever the layout
      // of Rgba8; pixel 2 starts at byte 8.
      for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const picture::Rgba8 p = image.pixels[i];
        pixels[4 * i] = p.r;
        pixels[4 * i + 1] = p.g;
        pixels[4 * i + 2] = p.b;
        pixels[4 * i + 3] = p.a;
      }
      magnitude = result.magnitude;
      evaluations = result.counts.values;
      sliced_box = result.box;
      beyond = result.beyond;
    } else {
      values = SliceValues(request, Control(), sliced_box, beyond);
      for (double v : values) {
        // Infinite and NaN values are passed over, since one of them would spoil the maximum: 0.5,
        // -2 and NaN give 2. They still stay in the values the host reads.
        if (std::isfinite(v)) magnitude = std::max(magnitude, std::fabs(v));
      }
      evaluations = values.size();
    }
    // Rebuilt from the box really used and the same options, so the corners below agree with the
    // sampled points.
    const picture::SlicePlane plane(sliced_box, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The corners are the picture's outer edges, at 0 and at the full width or height, half a
    // pixel beyond the outermost sample centres. The text is put together before it is assigned,
    // and the two moves after it do not allocate, so the three results change together.
    last_slice_info = "{\"top_left\": " + VecJson(plane.PointAt(0, 0)) +
                      ", \"top_right\": " + VecJson(plane.PointAt(width, 0)) +
                      ", \"bottom_left\": " + VecJson(plane.PointAt(0, height)) +
                      ", \"magnitude\": " + Number(magnitude) +
                      ", \"values\": " + std::to_string(evaluations) +
                      ", \"seconds\": " + Number(seconds) + ", \"box\": " + BoxJson(sliced_box) +
                      ", \"outside_box\": " + JsonString(BeyondBoxWarning(beyond)) + "}";
    last_slice_rgba = std::move(pixels);
    last_slice_values = std::move(values);
  });
}

const uint8_t* zembra_web_slice_rgba(void) { return last_slice_rgba.data(); }
const double* zembra_web_slice_values(void) { return last_slice_values.data(); }
const char* zembra_web_slice_info(void) { return last_slice_info.c_str(); }

}  // extern "C"
