// The built-in field source: the generic templates instantiated for double,
// Interval and Dual, behind the FieldSource interface.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "boundary/export_fields.h"
#include "toolkit/core/error.h"
#include "toolkit/field/field_factory.h"
#include "zembra.h"

#if defined(ZEMBRA_TOOLKIT_HAS_BATCH)
#include "zembra/batch.h"
#endif

namespace zembra::toolkit {

namespace {

// Evaluates a shape's field behind the FieldSource interface, either through the built-in
// templates or through a function loaded from a shared library. The built-in source runs one
// template with three number types, giving values, enclosures over boxes and gradients, and tries
// the batch library first where it is compiled in, falling back to the templates. The library
// source and the values-only wrapper deliver just values: they report no enclosures, answer
// Enclose with the whole real line and fill gradients with NaN. The factory functions at the end
// check the parameters before building a source, and each source owns its parameters or the source
// it wraps.
class BuiltinFieldSource final : public FieldSource {
 public:
  BuiltinFieldSource(const ShapeInfo& shape, std::vector<double> parameters)
      : shape_(shape.id), parameter_count_(parameters.size()), parameters_(std::move(parameters)) {
    // Padding makes two entries readable whatever the shape takes: {0.3} becomes {0.3, 0.0}, and
    // an empty list becomes {0.0, 0.0}.
    parameters_.resize(2, 0.0);  // the blends read at most two; never read beyond the shape's own
#if defined(ZEMBRA_TOOLKIT_HAS_BATCH)
    batch_id_ = zembra_batch_export_id(shape.export_name.c_str());
#endif
  }

  double Value(double x, double y, double z) const override {
    return ExportField<double>(shape_, x, y, z, parameters_.data());
  }

  // The batch library gives the same bits, several points per instruction.
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
#if defined(ZEMBRA_TOOLKIT_HAS_BATCH)
    // The batch call gets the shape's own parameter count, not the padded two. On any status but
    // OK the loop below rewrites all n results from the first, so a partly filled `out` does no
    // harm.
    if (batch_id_ != 0 && zembra_batch_evaluate(batch_id_, parameters_.data(), parameter_count_, n,
                                                x, y, z, out) == ZEMBRA_BATCH_OK) {
      return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) out[i] = Value(x[i], y[i], z[i]);
  }

  bool HasEnclosures() const override { return true; }

  Interval Enclose(const Interval& x, const Interval& y, const Interval& z) const override {
    return ExportField<Interval>(shape_, x, y, z, parameters_.data());
  }

  Dual ValueAndGradient(double x, double y, double z) const override {
    // Each coordinate enters as its own variable, so one evaluation carries the value and all
    // three partial derivatives.
    return ExportField<Dual>(shape_, Dual::X(x), Dual::Y(y), Dual::Z(z), parameters_.data());
  }

#if defined(ZEMBRA_TOOLKIT_HAS_BATCH)
  // The batch library's lanes give the bits of Interval and Dual, several
  // boxes or points per instruction. Its C structs hold the same doubles as
  // ours; they are copied across a chunk at a time, on the stack.
  void EncloseBoxes(std::size_t n, const Interval* x, const Interval* y, const Interval* z,
                    Interval* out) const override {
    // Four arrays of 128 pairs of doubles take 8 KiB of stack, whatever n is.
    ZembraInterval bx[kChunk], by[kChunk], bz[kChunk], enclosures[kChunk];
    for (std::size_t first = 0; first < n; first += kChunk) {
      // The last chunk may be short: n = 300 gives chunks of 128, 128 and 44. With n = 0 the loop
      // does not run.
      const std::size_t count = std::min(kChunk, n - first);
      for (std::size_t i = 0; i < count; ++i) {
        bx[i] = {x[first + i].lo, x[first + i].hi};
        by[i] = {y[first + i].lo, y[first + i].hi};
        bz[i] = {z[first + i].lo, z[first + i].hi};
      }
      if (batch_id_ != 0 &&
          zembra_batch_enclose(batch_id_, parameters_.data(), parameter_count_, count, bx, by, bz,
                               enclosures) == ZEMBRA_BATCH_OK) {
        for (std::size_t i = 0; i < count; ++i) {
          out[first + i] = Interval(enclosures[i].lo, enclosures[i].hi);
        }
      } else {
        // The fallback is decided chunk by chunk, so one refused chunk leaves the others on the
        // batch path. The qualified name calls the base class's version directly; an unqualified
        // call would come back to this override and never end.
        FieldSource::EncloseBoxes(count, x + first, y + first, z + first, out + first);
      }
    }
  }

  void ValuesAndGradients(std::size_t n, const double* x, const double* y, const double* z,
                          Dual* out) const override {
    ZembraValueGradient results[kChunk];
    for (std::size_t first = 0; first < n; first += kChunk) {
      const std::size_t count = std::min(kChunk, n - first);
      // The coordinates are plain double arrays already and go in without a copy; only the results
      // need converting.
      if (batch_id_ != 0 && zembra_batch_value_and_gradient(
                                batch_id_, parameters_.data(), parameter_count_, count, x + first,
                                y + first, z + first, results) == ZEMBRA_BATCH_OK) {
        for (std::size_t i = 0; i < count; ++i) {
          const ZembraValueGradient& r = results[i];
          out[first + i] = Dual(r.value, r.dx, r.dy, r.dz);
        }
      } else {
        FieldSource::ValuesAndGradients(count, x + first, y + first, z + first, out + first);
      }
    }
  }
#endif

 private:
  static constexpr std::size_t kChunk = 128;  // boxes or points per call of the batch library

  ShapeId shape_;
  // Declared before parameters_, and members are initialised in that order, so the size is read
  // before the vector is moved from. Swapping the two declarations would break this.
  std::size_t parameter_count_;
  std::vector<double> parameters_;
  // Zero means the batch library is not used for this shape, and every batch call is skipped.
  int batch_id_ = 0;
};

// A library opened with dlopen, closed when the last source using it goes.
struct LoadedLibrary {
  void* handle = nullptr;
  // The handle is still null when dlopen failed, and then there is nothing to close. A copy of
  // this struct would close the same handle twice, so it is shared by pointer.
  ~LoadedLibrary() {
    if (handle != nullptr) dlclose(handle);
  }
};

class LibraryFieldSource final : public FieldSource {
 public:
  LibraryFieldSource(std::shared_ptr<LoadedLibrary> library, ZembraFieldFunction function,
                     std::vector<double> parameters)
      : library_(std::move(library)), function_(function), parameters_(std::move(parameters)) {
    parameters_.resize(2, 0.0);
    // Taken after the resize, which may move the vector's storage. The record keeps a raw pointer
    // into parameters_, so the vector must not be resized or reassigned later.
    record_.parameters = parameters_.data();
  }

  double Value(double x, double y, double z) const override {
    const Point3 point = {x, y, z};
    return function_(&record_, &point);
  }

  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = Value(x[i], y[i], z[i]);
  }

  bool HasEnclosures() const override { return false; }

  Interval Enclose(const Interval&, const Interval&, const Interval&) const override {
    return Interval(-INFINITY, INFINITY);  // values only: nothing is known over a box
  }

  Dual ValueAndGradient(double x, double y, double z) const override {
    // NaN marks the gradient as unknown. Code that tests it the way SettleFoot does, with !(g_sq >
    // 0.0), then gives up instead of stepping along a false direction.
    return Dual(Value(x, y, z), NAN, NAN, NAN);
  }

 private:
  // Keeps the library loaded for as long as function_ may be called, since the address is valid
  // only until dlclose.
  std::shared_ptr<LoadedLibrary> library_;
  ZembraFieldFunction function_;
  std::vector<double> parameters_;
  HostShapeRecord record_ = {};
};

class ValuesOnlyFieldSource final : public FieldSource {
 public:
  // Takes ownership of `inner`, which must not be null: values are forwarded to it without a
  // check.
  explicit ValuesOnlyFieldSource(std::unique_ptr<FieldSource> inner) : inner_(std::move(inner)) {}

  double Value(double x, double y, double z) const override { return inner_->Value(x, y, z); }

  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    inner_->Values(x, y, z, n, out);
  }

  bool HasEnclosures() const override { return false; }

  Interval Enclose(const Interval&, const Interval&, const Interval&) const override {
    return Interval(-INFINITY, INFINITY);
  }

  Dual ValueAndGradient(double x, double y, double z) const override {
    return Dual(Value(x, y, z), NAN, NAN, NAN);
  }

 private:
  std::unique_ptr<FieldSource> inner_;
};

}  // namespace

std::unique_ptr<FieldSource> MakeBuiltinFieldSource(const ShapeInfo& shape,
                                                    std::vector<double> parameters) {
  CheckParameters(shape, parameters);
  return std::make_unique<BuiltinFieldSource>(shape, std::move(parameters));
}

std::unique_ptr<FieldSource> MakeLibraryFieldSource(const std::string& library_path,
                                                    const ShapeInfo& shape,
                                                    std::vector<double> parameters) {
  // Checked before the library is opened, because loading one already runs its initialisers.
  CheckParameters(shape, parameters);
  // A bare name would make dlopen search the system's library path; the user
  // names a file, so make it a path.
  const std::string path =
      library_path.find('/') == std::string::npos ? "./" + library_path : library_path;
  auto library = std::make_shared<LoadedLibrary>();
  // RTLD_NOW resolves every symbol at once, so a missing dependency fails here and not in the
  // middle of sampling. RTLD_LOCAL keeps the library's symbols from serving libraries loaded
  // later. A path of "fields.so" arrives here as "./fields.so", while "lib/fields.so" is
  // unchanged.
  library->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library->handle == nullptr) {
    // dlerror may return null, which must not be added to a string.
    const char* reason = dlerror();
    throw UsageError("cannot load library " + Quoted(library_path) + ": " +
                     (reason != nullptr ? reason : "unknown reason"));
  }
  dlerror();
  void* symbol = dlsym(library->handle, shape.export_name.c_str());
  if (symbol == nullptr) {
    // Throwing here drops the only reference to the library, which closes it.
    throw UsageError("library " + Quoted(library_path) + " lacks the export " + shape.export_name);
  }
  return std::make_unique<LibraryFieldSource>(
      std::move(library), reinterpret_cast<ZembraFieldFunction>(symbol), std::move(parameters));
}

std::unique_ptr<FieldSource> MakeValuesOnlyFieldSource(std::unique_ptr<FieldSource> source) {
  return std::make_unique<ValuesOnlyFieldSource>(std::move(source));
}

std::unique_ptr<FieldSource> MakeFieldSource(const ShapeInfo& shape, std::vector<double> parameters,
                                             const std::string& library_path) {
  if (library_path.empty()) return MakeBuiltinFieldSource(shape, std::move(parameters));
  return MakeLibraryFieldSource(library_path, shape, std::move(parameters));
}

}  // namespace zembra::toolkit
