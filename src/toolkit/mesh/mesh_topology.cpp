#include "toolkit/mesh/mesh_topology.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/core/parallel.h"

namespace zembra::toolkit::mesh {

namespace {

// Vertices or triangles in a run of a loop over them at least.
constexpr std::int64_t kLeast = 4096;

// The root of v's set: the least vertex of it. Sets are joined on the
// threads, a root linked under a lesser one only while it is still a root,
// so every link points to a lesser vertex and the roots at the end are
// those of a join in any order.
std::uint32_t Root(std::vector<std::atomic<std::uint32_t>>& parent, std::uint32_t v) {
  for (;;) {
    std::uint32_t up = parent[v].load(std::memory_order_relaxed);
    if (up == v) return v;
    const std::uint32_t above = parent[up].load(std::memory_order_relaxed);
    if (above != up) parent[v].compare_exchange_weak(up, above, std::memory_order_relaxed);
    v = above;
  }
}

void Join(std::vector<std::atomic<std::uint32_t>>& parent, std::uint32_t a, std::uint32_t b) {
  for (;;) {
    a = Root(parent, a), b = Root(parent, b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    std::uint32_t expected = a;
    if (parent[a].compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
  }
}

// One step of a vertex's link: in triangle (v, from, to) the link of v runs
// from `from` to `to`.
struct LinkStep {
  std::uint32_t from, to;
  bool operator<(const LinkStep& other) const { return from < other.from; }
};

// Each vertex's link steps, gathered vertex by vertex (first[v] to
// first[v + 1]) on the threads, in any order within a vertex: LinkDefect
// sorts them, and what it finds does not depend on their order.
struct Links {
  std::vector<std::uint32_t> first;
  std::unique_ptr<LinkStep[]> steps;
};

Links LinksOf(const TriangleMesh& mesh, int threads) {
  const auto triangles = static_cast<std::int64_t>(mesh.triangles.size());
  std::vector<std::atomic<std::uint32_t>> next(mesh.vertices.size());
  ParallelForRuns(
      triangles, threads,
      [&](std::int64_t n, int) {
        for (const std::uint32_t v : mesh.triangles[static_cast<std::size_t>(n)]) {
          next[v].fetch_add(1, std::memory_order_relaxed);
        }
      },
      Runs::kConsecutive, kLeast);
  Links links;
  links.first.assign(mesh.vertices.size() + 1, 0);
  for (std::size_t v = 0; v < next.size(); ++v) {
    links.first[v + 1] = links.first[v] + next[v].load(std::memory_order_relaxed);
    next[v].store(links.first[v], std::memory_order_relaxed);
  }
  links.steps.reset(new LinkStep[links.first.back()]);
  ParallelForRuns(
      triangles, threads,
      [&](std::int64_t n, int) {
        const auto& t = mesh.triangles[static_cast<std::size_t>(n)];
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t at = next[t[c]].fetch_add(1, std::memory_order_relaxed);
          links.steps[at] = {t[(c + 1) % 3], t[(c + 2) % 3]};
        }
      },
      Runs::kConsecutive, kLeast);
  return links;
}

// Where the link of one vertex is not a single cycle of distinct vertices.
// The link's steps are v's outgoing edges (from) and incoming edges (to):
// each outgoing edge once, each met by its reverse once, and the steps one
// cycle, is exactly a closed, oriented, manifold neighbourhood of v.
std::string LinkDefect(std::uint32_t v, LinkStep* begin, LinkStep* end) {
  // The message is made only for a defect: this runs for every vertex.
  const auto at = [v] { return "vertex " + std::to_string(v); };
  if (begin == end) return at() + " is in no triangle";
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
  if (steps != end - begin) return at() + " joins its triangles in more than one fan";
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
  Links links = LinksOf(mesh, threads);
  return FirstDefect(mesh.vertices.size(), threads, [&](std::size_t v) {
    return LinkDefect(static_cast<std::uint32_t>(v), links.steps.get() + links.first[v],
                      links.steps.get() + links.first[v + 1]);
  });
}

MeshTopology TopologyOf(const TriangleMesh& mesh, int threads) {
  std::vector<std::atomic<std::uint32_t>> parent(mesh.vertices.size());
  std::vector<std::atomic<std::uint8_t>> used(mesh.vertices.size());
  ParallelForRuns(
      static_cast<std::int64_t>(mesh.vertices.size()), threads,
      [&](std::int64_t v, int) {
        parent[static_cast<std::size_t>(v)].store(static_cast<std::uint32_t>(v),
                                                  std::memory_order_relaxed);
      },
      Runs::kConsecutive, kLeast);
  ParallelForRuns(
      static_cast<std::int64_t>(mesh.triangles.size()), threads,
      [&](std::int64_t n, int) {
        const auto& t = mesh.triangles[static_cast<std::size_t>(n)];
        for (int c = 0; c < 3; ++c) used[t[c]].store(1, std::memory_order_relaxed);
        for (int c = 1; c < 3; ++c) Join(parent, t[0], t[c]);
      },
      Runs::kConsecutive, kLeast);
  MeshTopology topology;
  std::int64_t vertices = 0;
  for (std::uint32_t v = 0; v < parent.size(); ++v) {
    if (used[v].load(std::memory_order_relaxed) == 0) continue;
    ++vertices;
    topology.components += parent[v].load(std::memory_order_relaxed) == v;
  }
  // Closed: every edge lies in two triangles, so there are 3F/2 edges.
  const auto faces = static_cast<std::int64_t>(mesh.triangles.size());
  topology.euler_characteristic = vertices - faces * 3 / 2 + faces;
  return topology;
}

}  // namespace zembra::toolkit::mesh
