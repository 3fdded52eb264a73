// Mesh files: binary STL, binary little-endian PLY and OBJ, chosen by the
// file name's extension. The bytes depend on the mesh alone (no dates or
// names inside), so equal meshes give equal files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/byte_sink.h"
#include "toolkit/mesh/mesh.h"

namespace zembra::toolkit::inline io {

/// The mesh file formats.
enum class MeshFormat { kStl, kPly, kObj };

/// The format for the path's extension (.stl, .ply, .obj, any letter case);
/// throws UsageError for any other.
MeshFormat MeshFormatForPath(const std::string& path);

/// The format named `name` (stl, ply or obj, any letter case); throws
/// UsageError for any other.
MeshFormat MeshFormatNamed(const std::string& name);

/// Writes the mesh in `format` to `sink` (a file is not committed here). STL
/// stores single-precision coordinates, with facet normals the unit normals
/// of the stored triangles. PLY stores single precision too, unless that
/// would merge distinct vertices (a feature a few millionths across, say):
/// then double. OBJ stores each coordinate with %.17g. The mesh's vertex
/// normals, when it has them, go to PLY as float nx, ny, nz and to OBJ as
/// vn lines (%.17g) that the faces name (f v//vn); STL keeps its facet
/// normals alone. Throws UsageError when the mesh has normals but not one
/// per vertex. Progress counts
/// vertices and triangles; throws Cancelled within a few thousand of them
/// once work.cancel is set, and after the last byte, so that a file is
/// committed only when no cancellation came while it was written.
void WriteMesh(const mesh::TriangleMesh& mesh, MeshFormat format, ByteSink& sink,
               const WorkControl& work = {});

/// True when two distinct vertices of the mesh have the same coordinates
/// in single precision.
bool SinglePrecisionMergesVertices(const mesh::TriangleMesh& mesh);

/// How many triangles have two corners that are distinct in double
/// precision but the same in single precision: what STL loses.
std::uint64_t TrianglesCollapsedInSinglePrecision(const mesh::TriangleMesh& mesh);

/// The mesh file's bytes in memory; cancelled as WriteMesh is.
std::vector<std::uint8_t> EncodeMesh(const mesh::TriangleMesh& mesh, MeshFormat format,
                                     const WorkControl& work = {});

/// Writes the mesh to `path` in the format its extension names, whole or
/// not at all: a cancelled write (Cancelled, as WriteMesh) leaves whatever
/// was at `path` untouched.
void SaveMesh(const mesh::TriangleMesh& mesh, const std::string& path,
              const WorkControl& work = {});

}  // namespace zembra::toolkit::inline io
