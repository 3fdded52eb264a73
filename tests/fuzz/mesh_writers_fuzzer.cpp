// The mesh writers with arbitrary small meshes: up to 40 vertices (any
// doubles, or a few ulps from an earlier vertex, so that single precision
// merges them) and up to 60 triangles over them, encoded to STL, PLY and OBJ
// and read back here by readers of our own. Every file must hold the mesh:
// STL each corner in single precision and a unit (or zero) normal along the
// winding; PLY the same vertices and faces, in doubles wherever floats would
// merge two distinct vertices; OBJ every double exactly. Anything else traps.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "toolkit/core/error.h"
#include "toolkit/io/mesh_writers.h"

namespace zembra::fuzz {
namespace {

using toolkit::MeshFormat;
using toolkit::Vec3;
using toolkit::mesh::TriangleMesh;

// The trap is what makes the fuzzer keep the input as a crash; the message before it tells which
// check failed. Callers rely on this never returning and go on as if the condition held.
[[noreturn]] void Fault(const char* format, const char* what) {
  std::fprintf(stderr, "mesh_writers_fuzzer: %s: %s\n", format, what);
  __builtin_trap();
}

// Unlike assert, this still checks in a build with NDEBUG defined.
void Require(bool ok, const char* format, const char* what) {
  if (!ok) Fault(format, what);
}

// Reads little-endian values from a file's bytes, failing past the end.
class Reader {
 public:
  // The reader keeps a reference, not a copy, so the vector must outlive it; each check below
  // holds the encoded bytes in a local declared before its reader.
  Reader(const std::vector<std::uint8_t>& bytes, const char* format)
      : bytes_(bytes), format_(format) {}

  template <class T>
  T Value() {
    // Copied with memcpy because values may lie at any offset: STL's 50-byte records leave floats
    // off a 4-byte boundary. The bytes are taken in the host's order, so the host has to be
    // little-endian like the files.
    T value;
    Require(at_ + sizeof value <= bytes_.size(), format_, "ends early");
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  // Returns the text without its newline. A last line with no newline runs past the end and traps
  // in Value, so every line has to be terminated.
  std::string Line() {
    std::string line;
    while (true) {
      const char c = Value<char>();
      if (c == '\n') return line;
      line += c;
    }
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<std::uint8_t>& bytes_;
  const char* format_;
  std::size_t at_ = 0;
};

// Tells -0 from +0, which == would not, but lets any NaN match any other, since a NaN's payload
// need not survive conversion or text.
bool SameBits(float a, float b) {
  return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0;
}
// A call that mixes float and double is ambiguous between the two overloads and does not compile,
// so callers first bring the expected value to the precision that was read.
bool SameBits(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0;
}

// Two vertices that differ as doubles but are one point in single precision
// (+0 and -0 are one point).
bool MergedInFloats(const Vec3& a, const Vec3& b) {
  // Exact duplicates are no loss, whatever the precision. A vertex with a NaN is never equal here,
  // not even to its own copy, and goes on to the bit comparison.
  if (a.x == b.x && a.y == b.y && a.z == b.z) return false;
  for (int axis = 0; axis < 3; ++axis) {
    // Adding +0 turns -0 into +0, so that the bit comparison sees one zero: -1e-60 rounds to -0.0f
    // and ends as +0.0f. Values past the float range meet too: 1e39 and 2e39 both become infinity.
    const float fa = static_cast<float>(a[axis]) + 0.0f;
    const float fb = static_cast<float>(b[axis]) + 0.0f;
    if (std::memcmp(&fa, &fb, sizeof fa) != 0) return false;
  }
  return true;
}

// Compares each unordered pair once, at most 780 pairs for 40 vertices, so the plain quadratic
// search is cheap enough to serve as a reference for the toolkit's own answer.
bool AnyMergedInFloats(const TriangleMesh& mesh) {
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (MergedInFloats(mesh.vertices[i], mesh.vertices[j])) return true;
    }
  }
  return false;
}

bool AnyOverflowsInFloats(const TriangleMesh& mesh) {
  for (const Vec3& v : mesh.vertices) {
    for (int axis = 0; axis < 3; ++axis) {
      // Only a finite double that turns infinite counts, such as 1e39 against a float maximum of
      // about 3.4e38. A coordinate that is already infinite or NaN loses nothing more as a float.
      if (std::isfinite(v[axis]) && !std::isfinite(static_cast<float>(v[axis]))) return true;
    }
  }
  return false;
}

bool AnyNan(const TriangleMesh& mesh) {
  for (const Vec3& v : mesh.vertices) {
    if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)) return true;
  }
  return false;
}

void CheckStl(const TriangleMesh& mesh) {
  const char* format = "STL";
  const std::vector<std::uint8_t> bytes = EncodeMesh(mesh, MeshFormat::kStl);
  // 84 bytes are the 80-byte header and the 4-byte count; each triangle adds twelve floats and two
  // attribute bytes, 48 + 2 = 50. An empty mesh gives 84 bytes, two triangles 184.
  Require(bytes.size() == 84 + 50 * mesh.triangles.size(), format, "wrong size");
  Reader in(bytes, format);
  // The header's text is free, so it is skipped unread.
  for (int i = 0; i < 80; ++i) in.Value<char>();
  Require(in.Value<std::uint32_t>() == mesh.triangles.size(), format, "wrong triangle count");
  for (const auto& triangle : mesh.triangles) {
    float normal[3], corners[3][3];
    // The normal comes before the corners in the record, so it is kept until they have been read
    // and can judge it.
    for (float& n : normal) n = in.Value<float>();
    bool finite = true;
    for (int k = 0; k < 3; ++k) {
      for (int axis = 0; axis < 3; ++axis) {
        const float stored = in.Value<float>();
        const double exact = mesh.vertices[triangle[k]][axis];
        Require(SameBits(stored, static_cast<float>(exact)), format, "corner not the vertex");
        corners[k][axis] = stored;
        finite = finite && std::isfinite(stored);
      }
    }
    Require(in.Value<std::uint16_t>() == 0, format, "attribute bytes not zero");
    // An infinite or NaN corner has no usable edges, so its normal is not judged. This must stay
    // after the attribute bytes are read, or the next triangle would start two bytes early.
    if (!finite) continue;
    double u[3], v[3];
    for (int axis = 0; axis < 3; ++axis) {
      // The edges come from the stored floats, not the mesh's doubles, because rounding can
      // flatten or turn a thin triangle. Widening before subtracting keeps the products in range:
      // the square of the largest float is about 1e77.
      u[axis] = double(corners[1][axis]) - corners[0][axis];
      v[axis] = double(corners[2][axis]) - corners[0][axis];
    }
    const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
    const double length2 = double(normal[0]) * normal[0] + double(normal[1]) * normal[1] +
                           double(normal[2]) * normal[2];
    const double along = cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2];
    const bool zero = normal[0] == 0 && normal[1] == 0 && normal[2] == 0;
    // A squared length within 1e-6 of 1 means a length within about 5e-7, which leaves room for
    // rounding each component to float. A positive dot product puts the normal on the side the
    // winding faces.
    Require(zero || (std::fabs(length2 - 1.0) < 1e-6 && along > 0), format,
            "normal neither unit along the winding nor zero");
  }
  Require(in.AtEnd(), format, "bytes after the last triangle");
}

void CheckPly(const TriangleMesh& mesh) {
  const char* format = "PLY";
  const std::vector<std::uint8_t> bytes = EncodeMesh(mesh, MeshFormat::kPly);
  Reader in(bytes, format);
  Require(in.Line() == "ply", format, "no magic line");
  Require(in.Line() == "format binary_little_endian 1.0", format, "not binary little-endian");
  // Any number of comment lines may follow the format line; elsewhere in the header they would
  // fail the exact comparisons below.
  std::string line = in.Line();
  while (line.rfind("comment ", 0) == 0) line = in.Line();
  Require(line == "element vertex " + std::to_string(mesh.vertices.size()), format,
          "wrong vertex count");
  const std::string x = in.Line();
  // The writer's choice of precision is read from x rather than predicted; y and z must then
  // repeat it, and it decides how wide each value of the body is.
  const bool doubles = x == "property double x";
  Require(doubles || x == "property float x", format, "x neither float nor double");
  const std::string type = doubles ? "double" : "float";
  Require(in.Line() == "property " + type + " y", format, "y of another type");
  Require(in.Line() == "property " + type + " z", format, "z of another type");
  Require(in.Line() == "element face " + std::to_string(mesh.triangles.size()), format,
          "wrong face count");
  Require(in.Line() == "property list uchar uint vertex_indices", format, "odd face list");
  Require(in.Line() == "end_header", format, "no end of header");
  // The promise: floats only where they keep every vertex apart.
  Require(doubles || !AnyMergedInFloats(mesh), format, "floats merge distinct vertices");
  // A single vertex at 1e39 merges with nothing, so the merge test alone would let it through as
  // infinity. Both rules bind floats only: doubles are accepted for any mesh.
  Require(doubles || !AnyOverflowsInFloats(mesh), format, "floats turn a coordinate infinite");
  for (const Vec3& vertex : mesh.vertices) {
    for (int axis = 0; axis < 3; ++axis) {
      // Only the chosen branch is evaluated, so the reader advances once for each coordinate, by 8
      // bytes or by 4.
      const bool same = doubles ? SameBits(in.Value<double>(), vertex[axis])
                                : SameBits(in.Value<float>(), static_cast<float>(vertex[axis]));
      Require(same, format, "vertex not as given");
    }
  }
  for (const auto& triangle : mesh.triangles) {
    Require(in.Value<std::uint8_t>() == 3, format, "face not a triangle");
    for (const std::uint32_t index : triangle) {
      Require(in.Value<std::uint32_t>() == index, format, "face index not as given");
    }
  }
  Require(in.AtEnd(), format, "bytes after the last face");
}

void CheckObj(const TriangleMesh& mesh) {
  const char* format = "OBJ";
  const std::vector<std::uint8_t> bytes = EncodeMesh(mesh, MeshFormat::kObj);
  Reader in(bytes, format);
  std::vector<std::string> lines;
  while (!in.AtEnd()) {
    std::string line = in.Line();
    // Comment lines are dropped, but an empty line is kept, so it upsets the count below and
    // traps. Lines are then matched by position: all vertices first, then all faces.
    if (line.empty() || line[0] != '#') lines.push_back(std::move(line));
  }
  Require(lines.size() == mesh.vertices.size() + mesh.triangles.size(), format,
          "not a line for each vertex and face");
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    Require(lines[i].rfind("v ", 0) == 0, format, "not a vertex line");
    const char* at = lines[i].c_str() + 2;
    for (int axis = 0; axis < 3; ++axis) {
      char* end = nullptr;
      // strtod reads "inf" and "nan" as well, so non-finite coordinates can pass. Finite ones need
      // enough digits to give back the same double; 17 significant digits are enough for any.
      const double read = std::strtod(at, &end);
      Require(end != at, format, "no number");
      Require(SameBits(read, mesh.vertices[i][axis]), format, "coordinate does not read back");
      at = end;
    }
    Require(*at == '\0', format, "more after the vertex");
  }
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const std::string& line = lines[mesh.vertices.size() + t];
    unsigned a = 0, b = 0, c = 0;
    int length = 0;
    // %n stores how many characters were matched and is not counted in the result of 3. Comparing
    // it with the line's size rejects extra text: "f 1 2 3 4" matches three numbers but only 7 of
    // its 9 characters.
    Require(std::sscanf(line.c_str(), "f %u %u %u%n", &a, &b, &c, &length) == 3 &&
                static_cast<std::size_t>(length) == line.size(),
            format, "not a face line");
    const auto& triangle = mesh.triangles[t];
    Require(a == triangle[0] + 1 && b == triangle[1] + 1 && c == triangle[2] + 1, format,
            "face indices not the triangle's, counted from 1");
  }
}

// What the summary line's STL warning counts agrees with the vertices.
void CheckCollapseCounts(const TriangleMesh& mesh) {
  const std::uint64_t collapsed = toolkit::TrianglesCollapsedInSinglePrecision(mesh);
  Require(collapsed <= mesh.triangles.size(), "STL", "more collapsed triangles than triangles");
  // A NaN corner is unequal to itself, so only NaN-free meshes are judged.
  if (!AnyNan(mesh)) {
    const bool merges = AnyMergedInFloats(mesh);
    Require(toolkit::SinglePrecisionMergesVertices(mesh) == merges, "STL",
            "merged vertices misjudged");
    // This holds in one direction only: two merged vertices need not share a triangle, so merges
    // may leave nothing collapsed.
    Require(collapsed == 0 || merges, "STL", "collapsed triangles without merged vertices");
  }
}

// A sink that refuses every write, as a full disk does.
class FullSink final : public toolkit::ByteSink {
 public:
  // Throws the type that CheckRefusedWrite catches, so the very first write ends the encoding.
  void Write(const void*, std::size_t) override { throw toolkit::UsageError("disk full"); }
};

// Passes only if the sink's exception comes out of WriteMesh. Each format must therefore write
// something even for an empty mesh, or nothing throws and the fault below is reached. Another type
// of exception is not caught here.
void CheckRefusedWrite(const TriangleMesh& mesh, MeshFormat format) {
  FullSink sink;
  try {
    WriteMesh(mesh, format, sink);
  } catch (const toolkit::UsageError&) {
    return;
  }
  Fault("any", "a refused write went unreported");
}

// Steps to the neighbouring double once for each ulp: 1.0 nudged by 2 is 1 + 2^-51. Zero steps
// return the value unchanged, and a NaN stays NaN.
double Nudged(double value, int ulps) {
  const double toward = ulps > 0 ? INFINITY : -INFINITY;
  for (int i = 0; i < std::abs(ulps); ++i) value = std::nextafter(value, toward);
  return value;
}

// Turns the input into a mesh whose indices are all valid but whose shape is otherwise
// unrestrained: vertices may be duplicated or unused, and triangles may repeat or have no area.
TriangleMesh ConsumeMesh(FuzzedDataProvider& input) {
  TriangleMesh mesh;
  const int vertices = input.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < vertices; ++i) {
    Vec3 vertex;
    if (i > 0 && input.ConsumeBool()) {
      // Near an earlier vertex: distinct doubles that floats may merge.
      vertex = mesh.vertices[input.ConsumeIntegralInRange(0, i - 1)];
      for (int axis = 0; axis < 3; ++axis) {
        // Doubles are 2^29 times as dense as floats in the normal float range, so three steps
        // seldom reach another float. Three zero steps give an exact duplicate, which must not
        // count as merged.
        vertex[axis] = Nudged(vertex[axis], input.ConsumeIntegralInRange(-3, 3));
      }
    } else {
      for (int axis = 0; axis < 3; ++axis) vertex[axis] = ConsumeDouble(input);
    }
    mesh.vertices.push_back(vertex);
  }
  // With no vertices there is no valid index, and vertices - 1 would turn into 4294967295 as an
  // unsigned bound.
  if (vertices == 0) return mesh;
  const int triangles = input.ConsumeIntegralInRange(0, 60);
  for (int t = 0; t < triangles; ++t) {
    std::array<std::uint32_t, 3> triangle;
    for (std::uint32_t& index : triangle) {
      // The corners are drawn independently, so one triangle may name the same vertex two or three
      // times.
      index = input.ConsumeIntegralInRange<std::uint32_t>(0, vertices - 1);
    }
    mesh.triangles.push_back(triangle);
  }
  return mesh;
}

}  // namespace
}  // namespace zembra::fuzz

// Builds one mesh and gives the same one to every check. A broken promise traps inside a check, so
// reaching the return means that all of them held.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembra::fuzz;
  FuzzedDataProvider input(data, size);
  const TriangleMesh mesh = ConsumeMesh(input);
  CheckStl(mesh);
  CheckPly(mesh);
  CheckObj(mesh);
  CheckCollapseCounts(mesh);
  for (const MeshFormat format : {MeshFormat::kStl, MeshFormat::kPly, MeshFormat::kObj}) {
    CheckRefusedWrite(mesh, format);
  }
  return 0;
}
