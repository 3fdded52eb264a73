#include "toolkit/io/mesh_writers.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core/error.h"
#include "toolkit/core/work.h"

namespace zembra::toolkit::inline io {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the STL and PLY writers store the host's little-endian bytes");

// Vertices or triangles handled between two looks at the cancellation flag:
// a few milliseconds of the slowest of them, OBJ's text.
constexpr std::size_t kItemsPerPiece = std::size_t(1) << 14;

// Calls each(item) for every item, in pieces of kItemsPerPiece, each piece
// counted by the tracker (which throws Cancelled once the flag is set).
template <class Item, class Each>
void InPieces(const std::vector<Item>& items, WorkTracker& tracker, const Each& each) {
  for (std::size_t first = 0; first < items.size(); first += kItemsPerPiece) {
    const std::size_t last = std::min(items.size(), first + kItemsPerPiece);
    for (std::size_t i = first; i < last; ++i) each(items[i]);
    tracker.Advance(last - first);
  }
}

// Collects bytes and hands them to the sink in large pieces.
class BufferedWriter {
 public:
  explicit BufferedWriter(ByteSink& sink) : sink_(sink) { buffer_.reserve(kChunk + 256); }

  void Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (buffer_.size() >= kChunk) Flush();
  }
  void Text(const char* text) { Append(text, std::strlen(text)); }
  template <class T>
  void Value(T value) {
    Append(&value, sizeof value);
  }
  void Flush() {
    sink_.Write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  ByteSink& sink_;
  std::vector<unsigned char> buffer_;
};

using Float3 = std::array<float, 3>;

Float3 ToFloat(const Vec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The unit normal of the triangle as stored (single precision), computed in double.
Float3 FacetNormal(const Float3& a, const Float3& b, const Float3& c) {
  const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0.0) {
    for (double& component : n) component /= length;
  }
  return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

void WriteStl(const mesh::TriangleMesh& mesh, BufferedWriter& out, WorkTracker& tracker) {
  char header[80] = {};
  std::snprintf(header, sizeof header, "zembra binary STL");
  out.Append(header, sizeof header);
  out.Value(static_cast<std::uint32_t>(mesh.triangles.size()));
  std::vector<Float3> vertices;
  vertices.reserve(mesh.vertices.size());
  InPieces(mesh.vertices, tracker, [&](const Vec3& v) { vertices.push_back(ToFloat(v)); });
  InPieces(mesh.triangles, tracker, [&](const std::array<std::uint32_t, 3>& triangle) {
    const Float3& a = vertices[triangle[0]];
    const Float3& b = vertices[triangle[1]];
    const Float3& c = vertices[triangle[2]];
    const Float3 normal = FacetNormal(a, b, c);
    out.Append(normal.data(), sizeof normal);
    out.Append(a.data(), sizeof a);
    out.Append(b.data(), sizeof b);
    out.Append(c.data(), sizeof c);
    out.Value(std::uint16_t{0});
  });
}

bool SameVertex(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The bits of a vertex's single-precision coordinates, as a key.
struct FloatKey {
  std::uint32_t bits[3];
  bool operator==(const FloatKey& other) const {
    return bits[0] == other.bits[0] && bits[1] == other.bits[1] && bits[2] == other.bits[2];
  }
};

struct FloatKeyHash {
  std::size_t operator()(const FloatKey& key) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::uint32_t b : key.bits) h = (h ^ b) * 0xff51afd7ed558ccdull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

FloatKey KeyOf(const Vec3& v) {
  const Float3 f = ToFloat(v);
  FloatKey key{};
  for (int a = 0; a < 3; ++a) {
    // +0 and -0 are one point. memcpy rather than std::bit_cast, which
    // emscripten's C++ library lacks.
    const float coordinate = f[a] + 0.0f;
    std::memcpy(&key.bits[a], &coordinate, sizeof coordinate);
  }
  return key;
}

// Whether two distinct vertices have the same single-precision coordinates;
// the vertices count as one pass of the tracker's. Each vertex is looked up
// among the first vertices of the keys seen so far, kept by index in one
// open-addressing table: a single allocation, which a large mesh's
// cancelled write frees at once (a node per vertex would take a second).
bool MergesVertices(const mesh::TriangleMesh& mesh, WorkTracker& tracker) {
  constexpr std::uint32_t kEmpty = UINT32_MAX;  // no vertex index: meshes hold fewer
  std::size_t slots = 2;
  while (slots < 2 * mesh.vertices.size()) slots *= 2;
  std::vector<std::uint32_t> table(slots, kEmpty);
  const FloatKeyHash hash;
  bool merges = false;
  InPieces(mesh.vertices, tracker, [&](const Vec3& vertex) {
    if (merges) return;
    const FloatKey key = KeyOf(vertex);
    for (std::size_t slot = hash(key) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      if (table[slot] == kEmpty) {
        table[slot] = std::uint32_t(&vertex - mesh.vertices.data());
        return;
      }
      const Vec3& first = mesh.vertices[table[slot]];
      if (KeyOf(first) == key) {
        merges = !SameVertex(first, vertex);
        return;
      }
    }
  });
  return merges;
}

// True when a finite coordinate is past single precision's range, where a
// float would hold infinity.
bool SinglePrecisionOverflows(const mesh::TriangleMesh& mesh) {
  for (const Vec3& vertex : mesh.vertices) {
    for (int axis = 0; axis < 3; ++axis) {
      if (std::isfinite(vertex[axis]) && !std::isfinite(static_cast<float>(vertex[axis]))) {
        return true;
      }
    }
  }
  return false;
}

void WritePly(const mesh::TriangleMesh& mesh, BufferedWriter& out, WorkTracker& tracker) {
  const bool doubles = MergesVertices(mesh, tracker) || SinglePrecisionOverflows(mesh);
  const bool normals = !mesh.normals.empty();
  const char* type = doubles ? "double" : "float";
  char header[400];
  std::snprintf(header, sizeof header,
                "ply\nformat binary_little_endian 1.0\ncomment zembra\n"
                "element vertex %zu\nproperty %s x\nproperty %s y\nproperty %s z\n%s"
                "element face %zu\nproperty list uchar uint vertex_indices\nend_header\n",
                mesh.vertices.size(), type, type, type,
                normals ? "property float nx\nproperty float ny\nproperty float nz\n" : "",
                mesh.triangles.size());
  out.Text(header);
  InPieces(mesh.vertices, tracker, [&](const Vec3& vertex) {
    if (doubles) {
      const double v[3] = {vertex.x, vertex.y, vertex.z};
      out.Append(v, sizeof v);
    } else {
      const Float3 v = ToFloat(vertex);
      out.Append(v.data(), sizeof v);
    }
    if (normals) {
      const Float3 n = ToFloat(mesh.normals[std::size_t(&vertex - mesh.vertices.data())]);
      out.Append(n.data(), sizeof n);
    }
  });
  InPieces(mesh.triangles, tracker, [&](const std::array<std::uint32_t, 3>& triangle) {
    out.Value(std::uint8_t{3});
    out.Append(triangle.data(), sizeof triangle);
  });
}

// OBJ's vertex normals share the vertices' indices: "f a//a b//b c//c".
void WriteObj(const mesh::TriangleMesh& mesh, BufferedWriter& out, WorkTracker& tracker) {
  out.Text("# zembra\n");
  const bool normals = !mesh.normals.empty();
  char line[256];
  InPieces(mesh.vertices, tracker, [&](const Vec3& v) {
    std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", v[0], v[1], v[2]);
    out.Text(line);
    if (normals) {
      const Vec3& n = mesh.normals[std::size_t(&v - mesh.vertices.data())];
      std::snprintf(line, sizeof line, "vn %.17g %.17g %.17g\n", n[0], n[1], n[2]);
      out.Text(line);
    }
  });
  InPieces(mesh.triangles, tracker, [&](const std::array<std::uint32_t, 3>& t) {
    if (normals) {
      std::snprintf(line, sizeof line, "f %u//%u %u//%u %u//%u\n", t[0] + 1, t[0] + 1, t[1] + 1,
                    t[1] + 1, t[2] + 1, t[2] + 1);
    } else {
      std::snprintf(line, sizeof line, "f %u %u %u\n", t[0] + 1, t[1] + 1, t[2] + 1);
    }
    out.Text(line);
  });
}

std::optional<MeshFormat> FormatOf(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "stl") return MeshFormat::kStl;
  if (name == "ply") return MeshFormat::kPly;
  if (name == "obj") return MeshFormat::kObj;
  return std::nullopt;
}

}  // namespace

bool SinglePrecisionMergesVertices(const mesh::TriangleMesh& mesh) {
  const WorkControl unwatched;
  WorkTracker tracker(unwatched, mesh.vertices.size());
  return MergesVertices(mesh, tracker);
}

std::uint64_t TrianglesCollapsedInSinglePrecision(const mesh::TriangleMesh& mesh) {
  std::uint64_t collapsed = 0;
  for (const auto& triangle : mesh.triangles) {
    bool lost = false;
    for (int k = 0; k < 3 && !lost; ++k) {
      const Vec3& a = mesh.vertices[triangle[k]];
      const Vec3& b = mesh.vertices[triangle[(k + 1) % 3]];
      lost = !SameVertex(a, b) && KeyOf(a) == KeyOf(b);
    }
    collapsed += lost ? 1 : 0;
  }
  return collapsed;
}

MeshFormat MeshFormatForPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  std::optional<MeshFormat> format;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    format = FormatOf(path.substr(dot + 1));
  }
  if (!format) {
    throw UsageError("output " + Quoted(path) + " has no mesh extension: use .stl, .ply or .obj");
  }
  return *format;
}

MeshFormat MeshFormatNamed(const std::string& name) {
  const std::optional<MeshFormat> format = FormatOf(name);
  if (!format) throw UsageError("unknown mesh format " + Quoted(name) + " (stl, ply or obj)");
  return *format;
}

void WriteMesh(const mesh::TriangleMesh& mesh, MeshFormat format, ByteSink& sink,
               const WorkControl& work) {
  if (!mesh.normals.empty() && mesh.normals.size() != mesh.vertices.size()) {
    throw UsageError("the mesh has " + std::to_string(mesh.normals.size()) + " normals for " +
                     std::to_string(mesh.vertices.size()) + " vertices");
  }
  // Every format takes one pass over the vertices and one over the
  // triangles; PLY first looks for vertices single precision would merge.
  const std::uint64_t items = mesh.vertices.size() + mesh.triangles.size();
  WorkTracker tracker(work, items + (format == MeshFormat::kPly ? mesh.vertices.size() : 0));
  BufferedWriter out(sink);
  switch (format) {
    case MeshFormat::kStl:
      WriteStl(mesh, out, tracker);
      break;
    case MeshFormat::kPly:
      WritePly(mesh, out, tracker);
      break;
    case MeshFormat::kObj:
      WriteObj(mesh, out, tracker);
      break;
  }
  out.Flush();
  tracker.CheckCancelled();
  tracker.Finish();
}

std::vector<std::uint8_t> EncodeMesh(const mesh::TriangleMesh& mesh, MeshFormat format,
                                     const WorkControl& work) {
  MemorySink sink;
  WriteMesh(mesh, format, sink, work);
  return std::move(sink.bytes);
}

void SaveMesh(const mesh::TriangleMesh& mesh, const std::string& path, const WorkControl& work) {
  const MeshFormat format = MeshFormatForPath(path);
  AtomicOutputFile file(path);
  WriteMesh(mesh, format, file, work);
  file.Commit();
}

}  // namespace zembra::toolkit::inline io
