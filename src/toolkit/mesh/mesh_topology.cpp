#include "toolkit/mesh/mesh_topology.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/core/parallel.h"

namespace zembra::toolkit::mesh {

namespace {

std::uint32_t Root(std::vector<std::uint32_t>& parent, std::uint32_t v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

// One step of a vertex's link: in triangle (v, from, to) the link of v runs
// from `from` to `to`.
struct LinkStep {
  std::uint32_t from, to;
  bool operator<(const LinkStep& other) const { return from < other.from; }
};

// Each vertex's link steps, gathered vertex by vertex (first[v] to first[v + 1]).
struct Links {
  std::vector<std::uint32_t> first;
  std::vector<LinkStep> steps;
};

Links LinksOf(const TriangleMesh& mesh) {
  Links links;
  links.first.assign(mesh.vertices.size() + 1, 0);
  for (const auto& t : mesh.triangles) {
    for (const std::uint32_t v : t) ++links.first[v + 1];
  }
  std::partial_sum(links.first.begin(), links.first.end(), links.first.begin());
  links.steps.resize(links.first.back());
  std::vector<std::uint32_t> next(links.first.begin(), links.first.end() - 1);
  for (const auto& t : mesh.triangles) {
    for (int c = 0; c < 3; ++c) links.steps[next[t[c]]++] = {t[(c + 1) % 3], t[(c + 2) % 3]};
  }
  return links;
}

// Where the link of one vertex is not a single cycle of distinct vertices.
// The link's steps are v's outgoing edges (from) and incoming edges (to):
// each outgoing edge once, each met by its reverse once, and the steps one
// cycle, is exactly a closed, oriented, manifold neighbourhood of v.
std::string LinkDefect(std::uint32_t v, LinkStep* begin, LinkStep* end) {
  const std::string at = "vertex " + std::to_string(v);
  if (begin == end) return at + " is in no triangle";
  std::sort(begin, end);
  for (LinkStep* s = begin; s + 1 < end; ++s) {
    if (s->from == (s + 1)->from) {
      return "edge " + std::to_string(v) + "-" + std::to_string(s->from) +
             " is used more than once in one direction";
    }
  }
  auto find = [&](std::uint32_t from) {
    LinkStep* found = std::lower_bound(begin, end, LinkStep{from, 0});
    return found != end && found->from == from ? found : nullptr;
  };
  for (LinkStep* s = begin; s < end; ++s) {
    if (find(s->to) == nullptr) {
      return "edge " + std::to_string(v) + "-" + std::to_string(s->to) +
             " has no opposite: the mesh is open";
    }
  }
  std::ptrdiff_t steps = 0;
  std::uint32_t walk = begin->from;
  do {
    walk = find(walk)->to;
    ++steps;
  } while (walk != begin->from && steps <= end - begin);
  if (steps != end - begin) return at + " joins its triangles in more than one fan";
  return {};
}

bool HasArea(const TriangleMesh& mesh, const std::array<std::uint32_t, 3>& t) {
  const Vec3 n =
      Cross(mesh.vertices[t[1]] - mesh.vertices[t[0]], mesh.vertices[t[2]] - mesh.vertices[t[0]]);
  return n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0;
}

std::string TriangleDefect(const TriangleMesh& mesh, std::size_t n) {
  const auto& t = mesh.triangles[n];
  for (const std::uint32_t v : t) {
    if (v >= mesh.vertices.size())
      return "triangle " + std::to_string(n) + " has no vertex " + std::to_string(v);
  }
  if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
    return "triangle " + std::to_string(n) + " repeats a vertex";
  }
  if (!HasArea(mesh, t)) return "triangle " + std::to_string(n) + " has no area";
  return {};
}

// The first defect(n) that is not empty for n in [0, count), checked in
// runs on `threads` threads: an item past the first defect found so far is
// not checked, and the one found at the lowest item is the answer whatever
// the threads.
template <class Defect>
std::string FirstDefect(std::size_t count, int threads, const Defect& defect) {
  std::atomic<std::size_t> first_at{SIZE_MAX};
  std::string first_found;
  std::mutex found_mutex;
  ParallelForRuns(static_cast<std::int64_t>(count), threads, [&](std::int64_t item, int) {
    const std::size_t n = static_cast<std::size_t>(item);
    if (n > first_at.load(std::memory_order_relaxed)) return;
    std::string found = defect(n);
    if (found.empty()) return;
    const std::lock_guard<std::mutex> lock(found_mutex);
    if (n < first_at.load(std::memory_order_relaxed)) {
      first_at.store(n, std::memory_order_relaxed);
      first_found = std::move(found);
    }
  });
  return first_found;
}

}  // namespace

std::string MeshDefect(const TriangleMesh& mesh, int threads) {
  std::string defect = FirstDefect(mesh.triangles.size(), threads,
                                   [&](std::size_t n) { return TriangleDefect(mesh, n); });
  if (!defect.empty()) return defect;
  Links links = LinksOf(mesh);
  return FirstDefect(mesh.vertices.size(), threads, [&](std::size_t v) {
    return LinkDefect(static_cast<std::uint32_t>(v), links.steps.data() + links.first[v],
                      links.steps.data() + links.first[v + 1]);
  });
}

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
