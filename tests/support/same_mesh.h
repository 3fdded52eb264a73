// Whether two meshes are the same to the bit: the mesher's promise for any
// thread count.
#pragma once

#include <cstring>

#include "toolkit/mesh/mesher.h"

namespace zembra::toolkit {

inline bool SameMesh(const mesh::TriangleMesh& a, const mesh::TriangleMesh& b) {
  return a.vertices.size() == b.vertices.size() && a.triangles.size() == b.triangles.size() &&
         std::memcmp(a.vertices.data(), b.vertices.data(),
                     a.vertices.size() * sizeof a.vertices[0]) == 0 &&
         std::memcmp(a.triangles.data(), b.triangles.data(),
                     a.triangles.size() * sizeof a.triangles[0]) == 0;
}

}  // namespace zembra::toolkit
