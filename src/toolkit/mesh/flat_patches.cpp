#include "toolkit/mesh/flat_patches.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "toolkit/core/parallel.h"

namespace zembra::toolkit::mesh {

namespace {

using Triangle = std::array<std::uint32_t, 3>;

double Sq(double x) { return x * x; }

struct Point2 {
  double x, y;
};

double Orient(const Point2& a, const Point2& b, const Point2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double SquaredDistance(const Point2& a, const Point2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return dx * dx + dy * dy;
}

double Distance(const Point2& a, const Point2& b) { return std::sqrt(SquaredDistance(a, b)); }

// The squared sine of the triangle's smallest angle (at most 60°, so it
// orders the angles): twice its area over its two longer sides, squared.
double SmallestAngleSineSquared(const Point2& a, const Point2& b, const Point2& c) {
  const double ab = SquaredDistance(a, b), bc = SquaredDistance(b, c), ca = SquaredDistance(c, a);
  const double shortest = std::min({ab, bc, ca});
  const double longer = ab * bc * ca / shortest;
  const double area = Orient(a, b, c);
  return longer > 0.0 ? area * area / longer : 0.0;
}

// True when q lies in the closed triangle abc (counter-clockwise).
bool InTriangle(const Point2& a, const Point2& b, const Point2& c, const Point2& q) {
  return Orient(a, b, q) >= 0.0 && Orient(b, c, q) >= 0.0 && Orient(c, a, q) >= 0.0;
}

// The mesh being simplified: triangles with the live ones marked, and each
// vertex's triangles (dead ones dropped as they are met).
class FlatMerger {
 public:
  FlatMerger(TriangleMesh& mesh, double flatness, double min_sine)
      : mesh_(mesh),
        flatness_(flatness),
        min_sine_squared_(Sq(min_sine)),
        triangles_(mesh.triangles),
        live_(mesh.triangles.size(), 1),
        first_(mesh.vertices.size() + 1, 0),
        around_(mesh.vertices.size()),
        listed_(mesh.vertices.size(), 0) {
    for (const Triangle& t : triangles_) {
      for (const std::uint32_t v : t) ++first_[v + 1];
    }
    for (std::size_t v = 0; v + 1 < first_.size(); ++v) first_[v + 1] += first_[v];
    original_around_.resize(first_.back());
    std::vector<std::uint32_t> next(first_.begin(), first_.end() - 1);
    for (std::uint32_t t = 0; t < triangles_.size(); ++t) {
      for (const std::uint32_t v : triangles_[t]) original_around_[next[v]++] = t;
    }
  }

  // Whether v's triangles face at most two ways (within a thousandth of a
  // radian), in the mesh as given: the vertices that may lie in a flat face
  // or on a crease between two. Most of a curved surface fails at once.
  bool MayGo(std::uint32_t v) const {
    Vec3 ways[2];
    int found = 0;
    for (std::uint32_t n = first_[v]; n < first_[v + 1]; ++n) {
      const Triangle& t = triangles_[original_around_[n]];
      const Vec3 a = mesh_.vertices[t[0]];
      const Vec3 normal = Cross(mesh_.vertices[t[1]] - a, mesh_.vertices[t[2]] - a);
      const double length = Length(normal);
      if (!(length > 0.0)) return false;
      const Vec3 way = normal * (1.0 / length);
      int w = 0;
      while (w < found && !(Dot(way, ways[w]) > 0.0 && Length(Cross(way, ways[w])) <= 1e-3)) ++w;
      if (w == found) {
        if (found == 2) return false;
        ways[found++] = way;
      }
    }
    return true;
  }

  // The vertices that MayGo, in order, sorted out on `threads` threads.
  std::vector<std::uint32_t> Candidates(int threads) const {
    const std::int64_t count = static_cast<std::int64_t>(around_.size());
    constexpr std::int64_t kBlock = 4096;
    std::vector<std::uint8_t> may(around_.size(), 0);
    ParallelFor((count + kBlock - 1) / kBlock, threads, [&](std::int64_t block, int) {
      const std::int64_t end = std::min(count, (block + 1) * kBlock);
      for (std::int64_t v = block * kBlock; v < end; ++v) {
        may[static_cast<std::size_t>(v)] = MayGo(static_cast<std::uint32_t>(v));
      }
    });
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t v = 0; v < may.size(); ++v) {
      if (may[v]) candidates.push_back(v);
    }
    return candidates;
  }

  // Every vertex that may go, in order, then the neighbours of those
  // dropped, in order, until a round drops none.
  FlatMerge Run(int threads) {
    std::size_t dropped = 0;
    std::vector<std::uint32_t> round = Candidates(threads), next;
    while (!round.empty()) {
      next.clear();
      for (const std::uint32_t v : round) {
        if (!TryDrop(v)) continue;
        ++dropped;
        next.insert(next.end(), link_.begin(), link_.end());
      }
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      round.swap(next);
    }
    return {dropped, Compact()};
  }

 private:
  // v's list of triangles, filled from the mesh as given on first use.
  std::vector<std::uint32_t>& Listed(std::uint32_t v) {
    std::vector<std::uint32_t>& list = around_[v];
    if (!listed_[v]) {
      list.assign(original_around_.begin() + first_[v], original_around_.begin() + first_[v + 1]);
      listed_[v] = 1;
    }
    return list;
  }

  // The live triangles around v.
  const std::vector<std::uint32_t>& Around(std::uint32_t v) {
    std::vector<std::uint32_t>& list = Listed(v);
    list.erase(std::remove_if(list.begin(), list.end(), [&](std::uint32_t t) { return !live_[t]; }),
               list.end());
    return list;
  }

  bool HasEdge(std::uint32_t a, std::uint32_t b) {
    for (const std::uint32_t t : Around(a)) {
      const Triangle& tri = triangles_[t];
      if (tri[0] == b || tri[1] == b || tri[2] == b) return true;
    }
    return false;
  }

  bool HasTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    for (const std::uint32_t t : Around(a)) {
      const Triangle& tri = triangles_[t];
      const auto has = [&](std::uint32_t v) { return tri[0] == v || tri[1] == v || tri[2] == v; };
      if (has(b) && has(c)) return true;
    }
    return false;
  }

  // v's link as one cycle (counter-clockwise seen from outside), or false
  // when its triangles are not one fan around it.
  bool Link(std::uint32_t v, const std::vector<std::uint32_t>& star,
            std::vector<std::uint32_t>& link) {
    steps_.clear();
    for (const std::uint32_t t : star) {
      const Triangle& tri = triangles_[t];
      const int at = tri[0] == v ? 0 : tri[1] == v ? 1 : 2;
      steps_.push_back({tri[(at + 1) % 3], tri[(at + 2) % 3]});
    }
    link.clear();
    std::uint32_t next = steps_[0][0];
    for (std::size_t n = 0; n < steps_.size(); ++n) {
      link.push_back(next);
      int found = -1;
      for (std::size_t s = 0; s < steps_.size(); ++s) {
        if (steps_[s][0] != next) continue;
        if (found >= 0) return false;
        found = static_cast<int>(s);
      }
      if (found < 0) return false;
      next = steps_[static_cast<std::size_t>(found)][1];
    }
    if (next != link[0]) return false;
    sorted_.assign(link.begin(), link.end());
    std::sort(sorted_.begin(), sorted_.end());
    return std::adjacent_find(sorted_.begin(), sorted_.end()) == sorted_.end();
  }

  // The fan from v over `chain` (its link, `closed`; or one side of a
  // crease through v, from one neighbour on the crease to the other) in
  // its plane, counter-clockwise, or false when v and the chain are not
  // within the flatness of one plane, or the fan does not wind once around
  // v (closed), or does not sweep once across the half plane left of the
  // straight crease through v (open).
  bool Flatten(std::uint32_t v, const std::vector<std::uint32_t>& chain, bool closed,
               std::vector<Point2>& flat) {
    const Vec3 centre = mesh_.vertices[v];
    const std::size_t fans = closed ? chain.size() : chain.size() - 1;
    Vec3 normal = {0, 0, 0};
    for (std::size_t n = 0; n < fans; ++n) {
      normal = normal + Cross(mesh_.vertices[chain[n]] - centre,
                              mesh_.vertices[chain[(n + 1) % chain.size()]] - centre);
    }
    const double length = Length(normal);
    if (!(length > 0.0)) return false;
    normal = normal * (1.0 / length);
    for (const std::uint32_t q : chain) {
      if (!(std::fabs(Dot(mesh_.vertices[q] - centre, normal)) <= flatness_)) return false;
    }
    const Vec3 axis =
        std::fabs(normal.x) <= std::fabs(normal.y) && std::fabs(normal.x) <= std::fabs(normal.z)
            ? Vec3{1, 0, 0}
        : std::fabs(normal.y) <= std::fabs(normal.z) ? Vec3{0, 1, 0}
                                                     : Vec3{0, 0, 1};
    const Vec3 u = Normalized(Cross(normal, axis));
    const Vec3 w = Cross(normal, u);
    flat.clear();
    for (const std::uint32_t q : chain) {
      const Vec3 d = mesh_.vertices[q] - centre;
      flat.push_back({Dot(d, u), Dot(d, w)});
    }
    const Point2 origin = {0, 0};
    for (std::size_t n = 0; n < fans; ++n) {
      if (!(Orient(origin, flat[n], flat[(n + 1) % flat.size()]) > 0.0)) return false;
    }
    if (!closed) return AcrossTheCrease(flat);
    // Every triangle of the fan turns the same way, so each crossing of
    // the ray along +x goes up, and the fan winds once when there is one.
    int crossings = 0;
    for (std::size_t n = 0; n < flat.size(); ++n) {
      if (flat[n].y < 0.0 && flat[(n + 1) % flat.size()].y >= 0.0) ++crossings;
    }
    return crossings == 1;
  }

  // The open fan's ends and v (the origin) on one line within the
  // flatness, v between them, and the rest strictly left of the line from
  // the last end to the first: then its triangles, each turning left,
  // sweep the half plane once.
  bool AcrossTheCrease(const std::vector<Point2>& flat) const {
    const Point2& first = flat.front();
    const Point2& last = flat.back();
    const double span = Distance(first, last);
    const Point2 origin = {0, 0};
    if (!(std::fabs(Orient(last, first, origin)) <= flatness_ * span)) return false;
    if (!(first.x * last.x + first.y * last.y < 0.0)) return false;
    for (std::size_t n = 1; n + 1 < flat.size(); ++n) {
      if (!(Orient(last, first, flat[n]) > 0.0)) return false;
    }
    return true;
  }

  // The squared sine of the fan's smallest angle, in the plane.
  double FanSmallestSineSquared(const std::vector<Point2>& flat, bool closed) const {
    const Point2 origin = {0, 0};
    double smallest = 1.0;
    for (std::size_t n = 0; n + (closed ? 0 : 1) < flat.size(); ++n) {
      smallest = std::min(smallest,
                          SmallestAngleSineSquared(origin, flat[n], flat[(n + 1) % flat.size()]));
    }
    return smallest;
  }

  // The ear at polygon vertex b: its smallest angle's squared sine, or −1
  // when it is no ear (not convex, or another vertex in it). Whether its
  // new edge is one the mesh already has is asked of the ear chosen.
  double Ear(const std::vector<Point2>& flat, std::size_t b) const {
    const std::size_t a = before_[b], c = after_[b];
    if (!(Orient(flat[a], flat[b], flat[c]) > 0.0)) return -1.0;
    for (std::size_t q = after_[c]; q != a; q = after_[q]) {
      if (InTriangle(flat[a], flat[b], flat[c], flat[q])) return -1.0;
    }
    return SmallestAngleSineSquared(flat[a], flat[b], flat[c]);
  }

  // Triangulates the polygon by ears, each time the ear whose smallest
  // angle is largest (the first, in the polygon's order, of equals); false
  // when every ear left would be thinner than `floor` (a squared sine).
  bool Triangulate(const std::vector<std::uint32_t>& link, const std::vector<Point2>& flat,
                   double floor, std::vector<Triangle>& made) {
    made.clear();
    const std::size_t k = link.size();
    before_.resize(k), after_.resize(k), ear_.resize(k);
    for (std::size_t n = 0; n < k; ++n) before_[n] = (n + k - 1) % k, after_[n] = (n + 1) % k;
    if (k > 3) {
      for (std::size_t n = 0; n < k; ++n) ear_[n] = Ear(flat, n);
    }
    std::size_t first = 0;  // the remaining vertex first in the polygon's order
    for (std::size_t left = k; left > 3; --left) {
      std::size_t best = k;
      double best_ear = -1.0;
      std::size_t n = first;
      do {
        if (ear_[n] >= floor && ear_[n] > best_ear) best = n, best_ear = ear_[n];
        n = after_[n];
      } while (n != first);
      if (best == k) return false;
      const std::size_t a = before_[best], c = after_[best];
      if (HasEdge(link[a], link[c])) {  // no ear after all
        ear_[best] = -1.0;
        ++left;
        continue;
      }
      made.push_back({link[a], link[best], link[c]});
      after_[a] = c, before_[c] = a;
      if (best == first) first = c;  // the next in the polygon's order
      ear_[a] = Ear(flat, a), ear_[c] = Ear(flat, c);
    }
    const std::size_t b = after_[first], c = after_[b];
    if (!(Orient(flat[first], flat[b], flat[c]) > 0.0)) return false;
    if (SmallestAngleSineSquared(flat[first], flat[b], flat[c]) < floor) return false;
    made.push_back({link[first], link[b], link[c]});
    return true;
  }

  // False when a vertex of the star lies well off its first triangle's
  // plane: most vertices of a curved surface, told apart cheaply.
  bool RoughlyFlat(const std::vector<std::uint32_t>& star) const {
    const Triangle& first = triangles_[star[0]];
    const Vec3 a = mesh_.vertices[first[0]];
    const Vec3 normal = Cross(mesh_.vertices[first[1]] - a, mesh_.vertices[first[2]] - a);
    const double reach = kRoughFlatness * flatness_ * Length(normal);
    for (const std::uint32_t t : star) {
      for (const std::uint32_t q : triangles_[t]) {
        if (!(std::fabs(Dot(mesh_.vertices[q] - a, normal)) <= reach)) return false;
      }
    }
    return true;
  }

  // Triangulates the fan over `chain` (see Flatten) without v, adding to
  // made_; false where it cannot.
  bool Refill(std::uint32_t v, const std::vector<std::uint32_t>& chain, bool closed) {
    if (!Flatten(v, chain, closed, flat_)) return false;
    const double floor = std::min(min_sine_squared_, FanSmallestSineSquared(flat_, closed));
    if (!Triangulate(chain, flat_, floor, polygon_)) return false;
    if (polygon_.size() == 1 && HasTriangle(polygon_[0][0], polygon_[0][1], polygon_[0][2]))
      return false;
    made_.insert(made_.end(), polygon_.begin(), polygon_.end());
    return true;
  }

  // The link vertices where v's fan turns from one plane to another: after
  // triangle n when the next link vertex lies well off its plane.
  void Turns(std::uint32_t v, std::vector<std::size_t>& turns) const {
    const Vec3 centre = mesh_.vertices[v];
    const std::size_t k = link_.size();
    turns.clear();
    for (std::size_t n = 0; n < k; ++n) {
      const Vec3 a = mesh_.vertices[link_[n]] - centre;
      const Vec3 normal = Cross(a, mesh_.vertices[link_[(n + 1) % k]] - centre);
      const Vec3 next = mesh_.vertices[link_[(n + 2) % k]] - centre;
      if (!(std::fabs(Dot(next, normal)) <= kRoughFlatness * flatness_ * Length(normal))) {
        turns.push_back((n + 1) % k);
      }
    }
  }

  // A vertex on a straight crease between two flat sides: each side's fan
  // refilled, both now meeting on the crease from one neighbour to the other.
  bool DropOnCrease(std::uint32_t v) {
    Turns(v, turns_);
    if (turns_.size() != 2) return false;
    const std::uint32_t first = link_[turns_[0]], second = link_[turns_[1]];
    if (HasEdge(first, second)) return false;
    const std::size_t k = link_.size();
    for (const auto& [from, to] :
         {std::pair{turns_[0], turns_[1]}, std::pair{turns_[1], turns_[0]}}) {
      side_.clear();
      for (std::size_t n = from; n != to; n = (n + 1) % k) side_.push_back(link_[n]);
      side_.push_back(link_[to]);
      if (!Refill(v, side_, false)) return false;
    }
    return true;
  }

  bool TryDrop(std::uint32_t v) {
    star_ = Around(v);
    const std::vector<std::uint32_t>& star = star_;
    if (star.size() < 3 || star.size() > kMostNeighbours || !Link(v, star, link_)) return false;
    made_.clear();
    const bool flat = RoughlyFlat(star) && Refill(v, link_, true);
    if (!flat) {
      made_.clear();
      if (!DropOnCrease(v)) return false;
    }
    for (const std::uint32_t t : star) live_[t] = 0;
    Listed(v).clear();
    for (const Triangle& tri : made_) {
      const std::uint32_t t = static_cast<std::uint32_t>(triangles_.size());
      triangles_.push_back(tri);
      live_.push_back(1);
      for (const std::uint32_t q : tri) Listed(q).push_back(t);
    }
    return true;
  }

  // The live triangles in order, and the vertices they use in order;
  // returns where the triangles made begin.
  std::size_t Compact() {
    std::vector<std::uint32_t> index(mesh_.vertices.size(), UINT32_MAX);
    for (std::size_t t = 0; t < triangles_.size(); ++t) {
      if (!live_[t]) continue;
      for (const std::uint32_t v : triangles_[t]) index[v] = 0;
    }
    std::uint32_t kept = 0;
    for (std::size_t v = 0; v < index.size(); ++v) {
      if (index[v] == UINT32_MAX) continue;
      index[v] = kept;
      mesh_.vertices[kept] = mesh_.vertices[v];
      if (!mesh_.normals.empty()) mesh_.normals[kept] = mesh_.normals[v];
      ++kept;
    }
    mesh_.vertices.resize(kept);
    if (!mesh_.normals.empty()) mesh_.normals.resize(kept);
    mesh_.triangles.clear();
    std::size_t first_made = 0;
    for (std::size_t t = 0; t < triangles_.size(); ++t) {
      if (!live_[t]) continue;
      const Triangle& tri = triangles_[t];
      mesh_.triangles.push_back({index[tri[0]], index[tri[1]], index[tri[2]]});
      if (t < original_) first_made = mesh_.triangles.size();
    }
    return first_made;
  }

  TriangleMesh& mesh_;
  const std::size_t original_ = mesh_.triangles.size();  // the triangles before any were made
  const double flatness_;
  const double min_sine_squared_;
  std::vector<Triangle> triangles_;
  std::vector<std::uint8_t> live_;
  // Each vertex's triangles in the mesh as given (first_[v] to first_[v + 1]),
  // and, once it is used, its own list, kept as triangles come and go.
  std::vector<std::uint32_t> first_, original_around_;
  std::vector<std::vector<std::uint32_t>> around_;
  std::vector<std::uint8_t> listed_;
  // How much farther than the flatness RoughlyFlat lets a vertex lie: a
  // thin first triangle's plane may be tilted.
  static constexpr double kRoughFlatness = 1e4;
  // The ears of a polygon of k vertices take some k³ steps: the last few
  // vertices of a large face, whose neighbours are much of its outline,
  // stay (a fan of k triangles where k − 2 would do).
  static constexpr std::size_t kMostNeighbours = 40;
  // Reused from vertex to vertex.
  std::vector<std::uint32_t> star_, sorted_;
  std::vector<std::array<std::uint32_t, 2>> steps_;
  std::vector<std::uint32_t> link_;
  std::vector<Point2> flat_;
  std::vector<std::size_t> before_, after_;  // the polygon left, as a ring
  std::vector<double> ear_;                  // Ear of each of its vertices
  std::vector<Triangle> made_, polygon_;
  std::vector<std::size_t> turns_;
  std::vector<std::uint32_t> side_;
};

}  // namespace

FlatMerge MergeFlatPatches(TriangleMesh& mesh, double flatness, double min_sine, int threads) {
  return FlatMerger(mesh, flatness, min_sine).Run(threads);
}

}  // namespace zembra::toolkit::mesh
