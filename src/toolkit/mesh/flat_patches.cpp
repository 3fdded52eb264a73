#include "toolkit/mesh/flat_patches.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zembra::toolkit::mesh {

namespace {

using Triangle = std::array<std::uint32_t, 3>;

constexpr double kPi = 3.14159265358979323846;

struct Point2 {
  double x, y;
};

double Orient(const Point2& a, const Point2& b, const Point2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double Distance(const Point2& a, const Point2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The sine of the triangle's smallest angle (at most 60°, so the sine
// orders the angles): twice its area over its two longer sides.
double SmallestAngleSine(const Point2& a, const Point2& b, const Point2& c) {
  const double ab = Distance(a, b), bc = Distance(b, c), ca = Distance(c, a);
  const double shortest = std::min({ab, bc, ca});
  const double longer = ab * bc * ca / shortest;
  return longer > 0.0 ? std::fabs(Orient(a, b, c)) / longer : 0.0;
}

// True when q lies in the closed triangle abc (counter-clockwise).
bool InTriangle(const Point2& a, const Point2& b, const Point2& c, const Point2& q) {
  return Orient(a, b, q) >= 0.0 && Orient(b, c, q) >= 0.0 && Orient(c, a, q) >= 0.0;
}

// The mesh being simplified: triangles with the live ones marked, and each
// vertex's triangles (dead ones dropped as they are met).
class FlatMerger {
 public:
  FlatMerger(TriangleMesh& mesh, double flatness, double min_angle)
      : mesh_(mesh),
        flatness_(flatness),
        min_sine_(std::sin(std::min(min_angle, kPi / 3.0))),
        triangles_(mesh.triangles),
        live_(mesh.triangles.size(), 1),
        around_(mesh.vertices.size()) {
    for (std::uint32_t t = 0; t < triangles_.size(); ++t) {
      for (const std::uint32_t v : triangles_[t]) around_[v].push_back(t);
    }
  }

  // Every vertex in order, then the neighbours of those dropped, in order,
  // until a round drops none.
  FlatMerge Run() {
    std::size_t dropped = 0;
    std::vector<std::uint32_t> round(around_.size()), next;
    for (std::uint32_t v = 0; v < round.size(); ++v) round[v] = v;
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
  // The live triangles around v.
  const std::vector<std::uint32_t>& Around(std::uint32_t v) {
    std::vector<std::uint32_t>& list = around_[v];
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
    std::vector<std::uint32_t> sorted = link;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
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

  // The sine of the fan's smallest angle, in the plane.
  double FanSmallestSine(const std::vector<Point2>& flat, bool closed) const {
    const Point2 origin = {0, 0};
    double smallest = 1.0;
    for (std::size_t n = 0; n + (closed ? 0 : 1) < flat.size(); ++n) {
      smallest =
          std::min(smallest, SmallestAngleSine(origin, flat[n], flat[(n + 1) % flat.size()]));
    }
    return smallest;
  }

  // Triangulates the link polygon by ears, each time the ear whose
  // smallest angle is largest; false when an ear would be thinner than
  // `floor`, or would add an edge the mesh already has.
  bool Triangulate(const std::vector<std::uint32_t>& link, const std::vector<Point2>& flat,
                   double floor, std::vector<Triangle>& made) {
    made.clear();
    ring_.resize(link.size());
    for (std::size_t n = 0; n < link.size(); ++n) ring_[n] = n;
    while (ring_.size() > 3) {
      int best = -1;
      double best_angle = -1.0;
      const std::size_t k = ring_.size();
      for (std::size_t n = 0; n < k; ++n) {
        const std::size_t a = ring_[(n + k - 1) % k], b = ring_[n], c = ring_[(n + 1) % k];
        if (!(Orient(flat[a], flat[b], flat[c]) > 0.0)) continue;
        const double angle = SmallestAngleSine(flat[a], flat[b], flat[c]);
        if (angle < floor || angle <= best_angle) continue;
        bool empty = true;
        for (const std::size_t q : ring_) {
          if (q != a && q != b && q != c && InTriangle(flat[a], flat[b], flat[c], flat[q])) {
            empty = false;
            break;
          }
        }
        if (!empty || HasEdge(link[a], link[c])) continue;
        best = static_cast<int>(n), best_angle = angle;
      }
      if (best < 0) return false;
      const std::size_t n = static_cast<std::size_t>(best);
      made.push_back({link[ring_[(n + k - 1) % k]], link[ring_[n]], link[ring_[(n + 1) % k]]});
      ring_.erase(ring_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const std::size_t a = ring_[0], b = ring_[1], c = ring_[2];
    if (!(Orient(flat[a], flat[b], flat[c]) > 0.0)) return false;
    if (SmallestAngleSine(flat[a], flat[b], flat[c]) < floor) return false;
    made.push_back({link[a], link[b], link[c]});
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
    const double floor = std::min(min_sine_, FanSmallestSine(flat_, closed));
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
    if (star.size() < 3 || !Link(v, star, link_)) return false;
    made_.clear();
    const bool flat = RoughlyFlat(star) && Refill(v, link_, true);
    if (!flat) {
      made_.clear();
      if (!DropOnCrease(v)) return false;
    }
    for (const std::uint32_t t : star) live_[t] = 0;
    around_[v].clear();
    for (const Triangle& tri : made_) {
      const std::uint32_t t = static_cast<std::uint32_t>(triangles_.size());
      triangles_.push_back(tri);
      live_.push_back(1);
      for (const std::uint32_t q : tri) around_[q].push_back(t);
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
  const double min_sine_;
  std::vector<Triangle> triangles_;
  std::vector<std::uint8_t> live_;
  std::vector<std::vector<std::uint32_t>> around_;
  // How much farther than the flatness RoughlyFlat lets a vertex lie: a
  // thin first triangle's plane may be tilted.
  static constexpr double kRoughFlatness = 1e4;
  // Reused from vertex to vertex.
  std::vector<std::uint32_t> star_;
  std::vector<std::array<std::uint32_t, 2>> steps_;
  std::vector<std::uint32_t> link_;
  std::vector<Point2> flat_;
  std::vector<std::size_t> ring_;
  std::vector<Triangle> made_, polygon_;
  std::vector<std::size_t> turns_;
  std::vector<std::uint32_t> side_;
};

}  // namespace

FlatMerge MergeFlatPatches(TriangleMesh& mesh, double flatness, double min_angle) {
  return FlatMerger(mesh, flatness, min_angle).Run();
}

}  // namespace zembra::toolkit::mesh
