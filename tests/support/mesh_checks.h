// Checks of a mesh written independently of the mesher's own self-check:
// closed and consistently wound, manifold at every vertex, no zero-area
// triangle, no two vertices at one place, and its volume and Euler
// characteristic counted from scratch.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "toolkit/mesh/mesh.h"

namespace zembra::toolkit {

// Every directed edge once, its reverse once: closed and consistently wound.
inline ::testing::AssertionResult ClosedAndOriented(const mesh::TriangleMesh& mesh) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
  for (const auto& t : mesh.triangles) {
    for (int e = 0; e < 3; ++e) ++directed[{t[e], t[(e + 1) % 3]}];
  }
  for (const auto& [edge, count] : directed) {
    if (count != 1) {
      return ::testing::AssertionFailure() << "edge " << edge.first << "-" << edge.second
                                           << " used " << count << " times in one direction";
    }
    if (!directed.count({edge.second, edge.first})) {
      return ::testing::AssertionFailure()
             << "edge " << edge.first << "-" << edge.second << " has no opposite: the mesh is open";
    }
  }
  return ::testing::AssertionSuccess();
}

// Around every vertex the triangles form one fan: a single cycle of edges.
inline ::testing::AssertionResult ManifoldVertices(const mesh::TriangleMesh& mesh) {
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> fans(mesh.vertices.size());
  for (const auto& t : mesh.triangles) {
    for (int c = 0; c < 3; ++c) fans[t[c]].push_back({t[(c + 1) % 3], t[(c + 2) % 3]});
  }
  for (std::size_t v = 0; v < fans.size(); ++v) {
    const auto& fan = fans[v];
    if (fan.empty()) return ::testing::AssertionFailure() << "vertex " << v << " is unused";
    std::map<std::uint32_t, std::uint32_t> next;
    for (const auto& [a, b] : fan) next[a] = b;
    std::uint32_t at = fan.front().first;
    std::size_t steps = 0;
    do {
      const auto found = next.find(at);
      if (found == next.end())
        return ::testing::AssertionFailure() << "vertex " << v << ": open fan";
      at = found->second;
      ++steps;
    } while (at != fan.front().first && steps <= fan.size());
    if (steps != fan.size()) {
      return ::testing::AssertionFailure()
             << "vertex " << v << " joins " << fan.size() << " triangles in more than one fan";
    }
  }
  return ::testing::AssertionSuccess();
}

inline std::size_t DegenerateTriangles(const mesh::TriangleMesh& mesh) {
  std::size_t count = 0;
  for (const auto& t : mesh.triangles) {
    const Vec3 n =
        Cross(mesh.vertices[t[1]] - mesh.vertices[t[0]], mesh.vertices[t[2]] - mesh.vertices[t[0]]);
    if (!(Dot(n, n) > 0.0)) ++count;
  }
  return count;
}

// Distinct vertices at one place: a file that stores positions alone (STL)
// would join them, and the surface would touch itself there.
inline std::size_t CoincidentVertices(const mesh::TriangleMesh& mesh) {
  std::vector<std::array<double, 3>> places;
  places.reserve(mesh.vertices.size());
  for (const Vec3& v : mesh.vertices) places.push_back({v[0], v[1], v[2]});
  std::sort(places.begin(), places.end());
  return static_cast<std::size_t>(places.end() - std::unique(places.begin(), places.end()));
}

inline double SignedVolume(const mesh::TriangleMesh& mesh) {
  double volume = 0.0;
  for (const auto& t : mesh.triangles) {
    volume += Dot(mesh.vertices[t[0]], Cross(mesh.vertices[t[1]], mesh.vertices[t[2]])) / 6.0;
  }
  return volume;
}

// V − E + F, with E counted as the distinct undirected edges.
inline std::int64_t CountedEulerCharacteristic(const mesh::TriangleMesh& mesh) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
  std::set<std::uint32_t> used;
  for (const auto& t : mesh.triangles) {
    for (int e = 0; e < 3; ++e) {
      used.insert(t[e]);
      edges.insert(std::minmax(t[e], t[(e + 1) % 3]));
    }
  }
  return static_cast<std::int64_t>(used.size()) - static_cast<std::int64_t>(edges.size()) +
         static_cast<std::int64_t>(mesh.triangles.size());
}

}  // namespace zembra::toolkit
