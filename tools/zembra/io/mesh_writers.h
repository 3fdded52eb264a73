// Mesh files: binary STL, binary little-endian PLY and OBJ, chosen by the
// file name's extension. The bytes depend on the mesh alone (no dates or
// names inside), so equal meshes give equal files.
#pragma once

#include <string>

#include "io/atomic_output.h"
#include "mesh/mesh.h"

namespace zembra::tool {

/// The mesh file formats.
enum class MeshFormat { kStl, kPly, kObj };

/// The format for the path's extension (.stl, .ply, .obj, any letter case);
/// throws UsageError for any other.
MeshFormat MeshFormatForPath(const std::string& path);

/// Writes the mesh in `format` to `file` (not committed). STL and PLY store
/// single-precision coordinates; STL facet normals are the unit normals of
/// the stored triangles; OBJ stores each coordinate with %.17g.
void WriteMesh(const mesh::TriangleMesh& mesh, MeshFormat format, AtomicOutputFile& file);

}  // namespace zembra::tool
