#include "toolkit/mesh/mesh_topology.h"

#include <numeric>
#include <vector>

namespace zembra::toolkit::mesh {

namespace {

std::uint32_t Root(std::vector<std::uint32_t>& parent, std::uint32_t v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

}  // namespace

MeshTopology TopologyOf(const TriangleMesh& mesh) {
  std::vector<std::uint32_t> parent(mesh.vertices.size());
  std::iota(parent.begin(), parent.end(), 0u);
  std::vector<std::uint8_t> used(mesh.vertices.size(), 0);
  for (const auto& t : mesh.triangles) {
    for (int c = 0; c < 3; ++c) used[t[c]] = 1;
    for (int c = 1; c < 3; ++c) {
      const std::uint32_t a = Root(parent, t[0]), b = Root(parent, t[c]);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  }
  MeshTopology topology;
  std::int64_t vertices = 0;
  for (std::uint32_t v = 0; v < parent.size(); ++v) {
    if (!used[v]) continue;
    ++vertices;
    topology.components += Root(parent, v) == v;
  }
  // Closed: every edge lies in two triangles, so there are 3F/2 edges.
  const auto faces = static_cast<std::int64_t>(mesh.triangles.size());
  topology.euler_characteristic = vertices - faces * 3 / 2 + faces;
  return topology;
}

}  // namespace zembra::toolkit::mesh
