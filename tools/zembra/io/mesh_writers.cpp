/*
 * Writes a triangle mesh as binary STL, binary PLY or OBJ text. MeshFormatForPath picks the format
 * from the file's extension, and WriteMesh runs the matching writer, which sends its bytes through
 * a ByteSink to the AtomicOutputFile. STL and PLY store coordinates in single precision, OBJ in
 * full double precision. WriteMesh does not commit the file; that is left to its caller.
 */
#include "io/mesh_writers.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/usage_error.h"

namespace zembra::tool {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the STL and PLY writers store the host's little-endian bytes");

// Collects bytes and hands them to the file in large pieces.
class ByteSink {
 public:
  // The extra 256 bytes hold the append that crosses the chunk size, as the pieces written here
  // are all smaller than that, so the buffer does not have to grow.
  explicit ByteSink(AtomicOutputFile& file) : file_(file) { buffer_.reserve(kChunk + 256); }
  // Does not flush: whoever uses the sink has to call Flush at the end, or the last bytes are
  // lost.
  ~ByteSink() = default;

  void Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (buffer_.size() >= kChunk) Flush();
  }
  void Text(const char* text) { Append(text, std::strlen(text)); }
  template <class T>
  void Value(T value) {
    // Stores the value's bytes as they lie in memory, so the type given decides the field's width
    // in the file.
    Append(&value, sizeof value);
  }
  void Flush() {
    file_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  AtomicOutputFile& file_;
  std::vector<unsigned char> buffer_;
};

using Float3 = std::array<float, 3>;

Float3 ToFloat(const std::array<double, 3>& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

// The unit normal of the triangle as stored (single precision), computed in double.
Float3 FacetNormal(const Float3& a, const Float3& b, const Float3& c) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  // The cross product follows the corner order: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). Swapping
  // two corners turns the normal round.
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A triangle of zero area keeps the zero vector instead of dividing by zero.
  if (length > 0.0) {
    for (double& component : n) component /= length;
  }
  return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

void WriteStl(const mesh::TriangleMesh& mesh, ByteSink& out) {
  char header[80] = {};
  // The rest of the 80 bytes stays zero. The text must not begin with "solid", which many readers
  // take as the mark of an ASCII STL.
  std::snprintf(header, sizeof header, "zembra binary STL");
  out.Append(header, sizeof header);
  out.Value(static_cast<std::uint32_t>(mesh.triangles.size()));
  // Vertices are converted once here, as several triangles usually share each one.
  std::vector<Float3> vertices(mesh.vertices.size());
  std::transform(mesh.vertices.begin(), mesh.vertices.end(), vertices.begin(), ToFloat);
  for (const auto& triangle : mesh.triangles) {
    const Float3& a = vertices[triangle[0]];
    const Float3& b = vertices[triangle[1]];
    const Float3& c = vertices[triangle[2]];
    const Float3 normal = FacetNormal(a, b, c);
    out.Append(normal.data(), sizeof normal);
    out.Append(a.data(), sizeof a);
    out.Append(b.data(), sizeof b);
    out.Append(c.data(), sizeof c);
    // The attribute count ends the 50-byte record: 12 bytes of normal, 36 of corners and 2 here.
    // Two triangles make a file of 80 + 4 + 100 = 184 bytes.
    out.Value(std::uint16_t{0});
  }
}

void WritePly(const mesh::TriangleMesh& mesh, ByteSink& out) {
  char header[256];
  std::snprintf(header, sizeof header,
                "ply\nformat binary_little_endian 1.0\ncomment zembra\n"
                "element vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
                "element face %zu\nproperty list uchar uint vertex_indices\nend_header\n",
                mesh.vertices.size(), mesh.triangles.size());
  out.Text(header);
  for (const auto& vertex : mesh.vertices) {
    const Float3 v = ToFloat(vertex);
    out.Append(v.data(), sizeof v);
  }
  for (const auto& triangle : mesh.triangles) {
    out.Value(std::uint8_t{3});
    // The header promises a uchar count and uint indices, so a triangle has to be three packed
    // 32-bit integers; a face then takes 13 bytes.
    out.Append(triangle.data(), sizeof triangle);
  }
}

void WriteObj(const mesh::TriangleMesh& mesh, ByteSink& out) {
  out.Text("# zembra\n");
  char line[128];
  for (const auto& v : mesh.vertices) {
    // 17 significant digits are enough to read the same double back.
    std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", v[0], v[1], v[2]);
    out.Text(line);
  }
  for (const auto& t : mesh.triangles) {
    // OBJ counts vertices from 1, so the triangle 0, 1, 2 becomes "f 1 2 3".
    std::snprintf(line, sizeof line, "f %u %u %u\n", t[0] + 1, t[1] + 1, t[2] + 1);
    out.Text(line);
  }
}

}  // namespace

MeshFormat MeshFormatForPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  std::string extension;
  // A dot in a folder's name does not count: "out.v2/robot" has no extension and is refused, while
  // "robot.STL" is accepted as stl.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (extension == "stl") return MeshFormat::kStl;
  if (extension == "ply") return MeshFormat::kPly;
  if (extension == "obj") return MeshFormat::kObj;
  throw UsageError("output " + path + " has no mesh extension: use .stl, .ply or .obj");
}

void WriteMesh(const mesh::TriangleMesh& mesh, MeshFormat format, AtomicOutputFile& file) {
  ByteSink out(file);
  switch (format) {
    case MeshFormat::kStl: WriteStl(mesh, out); break;
    case MeshFormat::kPly: WritePly(mesh, out); break;
    case MeshFormat::kObj: WriteObj(mesh, out); break;
  }
  // Hands over the last partial chunk, which for a small mesh is the whole file.
  out.Flush();
}

}  // namespace zembra::tool
