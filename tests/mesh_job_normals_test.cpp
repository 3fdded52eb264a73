// The mesh job's vertex normals and placement: each normal is the field's
// exact gradient at the vertex, normalised, bit for bit (central
// differences with values only); z up and a scale or a height move the
// vertices exactly as said and keep the mesh closed and facing out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "toolkit/core/error.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/job/mesh_job.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

// Runs whole mesh jobs through MeshShape and compares each result with the field evaluated
// directly, with a second job under other settings, or with the message of a refusal. Each test
// changes its own request before the run, so no state passes from one to the next. SignedVolume
// and Closed judge facing and connectivity from the finished mesh alone.
MeshRequest Request(const std::string& shape, std::vector<double> parameters = {}) {
  MeshRequest request;
  request.shape.name = shape;
  request.shape.parameters = std::move(parameters);
  request.resolution = 40;
  return request;
}

// Six times the enclosed volume: positive when the triangles face out.
double SignedVolume(const mesh::TriangleMesh& mesh) {
  // Each triangle adds six times the signed volume of its tetrahedron with the origin: (1,0,0),
  // (0,1,0), (0,0,1) adds 1. On a closed mesh the parts outside the solid cancel, so the origin
  // may lie anywhere.
  double sum = 0;
  for (const auto& t : mesh.triangles) {
    sum += Dot(mesh.vertices[t[0]], Cross(mesh.vertices[t[1]], mesh.vertices[t[2]]));
  }
  return sum;
}

// Every directed edge has its reverse, once: closed and consistently wound.
bool Closed(const mesh::TriangleMesh& mesh) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  for (const auto& t : mesh.triangles) {
    // The key keeps the direction: {4, 7, 9} counts 4→7, 7→9 and 9→4. Two neighbours wound
    // opposite ways run their shared edge in the same direction and bring its count to 2.
    for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
  }
  for (const auto& [edge, count] : edges) {
    // Looked up with find, since [] would insert the missing reverse into the map being walked.
    const auto reverse = edges.find({edge.second, edge.first});
    if (count != 1 || reverse == edges.end() || reverse->second != 1) return false;
  }
  // A mesh without triangles also gets here; the positive volume asked for beside this check rules
  // it out.
  return true;
}

TEST(MeshJobNormals, EachNormalIsTheExactGradientNormalised) {
  for (const auto& [shape, parameters] : std::vector<std::pair<std::string, std::vector<double>>>{
           {"robot", {}}, {"cr", {0.5}}, {"meta4", {0.3, 0.6}}}) {
    const MeshResult result = MeshShape(Request(shape, parameters));
    const mesh::TriangleMesh& mesh = result.mesh;
    // The loop below indexes the normals by vertex, so a mismatch has to stop the test here.
    ASSERT_EQ(mesh.normals.size(), mesh.vertices.size()) << shape;
    const auto field = MakeBuiltinFieldSource(LookUpShape(shape), parameters);
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
      const Vec3& p = mesh.vertices[v];
      const Dual d = field->ValueAndGradient(p.x, p.y, p.z);
      // Equality to the last bit depends on this order of operations: the squares summed x, y, z,
      // then one division per component. A zero gradient would give NaN, which equals nothing and
      // fails.
      const double length = std::sqrt(d.dx * d.dx + d.dy * d.dy + d.dz * d.dz);
      ASSERT_EQ(mesh.normals[v].x, d.dx / length) << shape << " vertex " << v;
      ASSERT_EQ(mesh.normals[v].y, d.dy / length) << shape << " vertex " << v;
      ASSERT_EQ(mesh.normals[v].z, d.dz / length) << shape << " vertex " << v;
    }
  }
}

TEST(MeshJobNormals, ValuesOnlyNormalsPointTheGradientsWay) {
  MeshRequest request = Request("robot");
  const MeshResult exact = MeshShape(request);
  // The built-in field with its enclosures and gradients hidden, as a loaded library's.
  request.shape.field = MakeValuesOnlyFieldSource(MakeBuiltinFieldSource(LookUpShape("robot"), {}));
  // Both jobs mesh the same region.
  request.shape.box = exact.box;
  const MeshResult differenced = MeshShape(request);
  // Without this the checks below could pass on exact normals.
  ASSERT_TRUE(differenced.values_only);
  EXPECT_NE(MeshSummary(differenced).find(", vertex normals by central differences"),
            std::string::npos);
  EXPECT_EQ(MeshSummary(exact).find("central differences"), std::string::npos);
  ASSERT_EQ(differenced.mesh.normals.size(), differenced.mesh.vertices.size());
  const auto field = MakeBuiltinFieldSource(LookUpShape("robot"), {});
  int aligned = 0;
  for (std::size_t v = 0; v < differenced.mesh.vertices.size(); ++v) {
    const Vec3& p = differenced.mesh.vertices[v];
    const Dual d = field->ValueAndGradient(p.x, p.y, p.z);
    const Vec3 n = differenced.mesh.normals[v];
    EXPECT_NEAR(std::sqrt(Dot(n, n)), 1.0, 1e-12);
    const double cosine =
        Dot(n, Vec3{d.dx, d.dy, d.dz}) / std::sqrt(d.dx * d.dx + d.dy * d.dy + d.dz * d.dz);
    // Adds 1 when the two directions are within about 8° of each other.
    aligned += cosine > 0.99;
  }
  // At a crease (the robot has many) the sides' gradients differ; elsewhere they agree.
  EXPECT_GT(aligned, 0.9 * double(differenced.mesh.vertices.size()));
}

TEST(MeshJobNormals, NoneWhenNotAskedFor) {
  MeshRequest request = Request("oct");
  // Normals are on by default: the other tests read them without asking.
  request.normals = false;
  EXPECT_TRUE(MeshShape(request).mesh.normals.empty());
}

TEST(MeshJobPlacement, ZUpTurnsAndScalesExactlyAndKeepsTheMeshClosedAndOutward) {
  const MeshResult plain = MeshShape(Request("nihon"));
  MeshRequest request = Request("nihon");
  request.up = UpAxis::kZ;
  request.scale = 25.4;
  const MeshResult placed = MeshShape(request);
  ASSERT_EQ(placed.mesh.vertices.size(), plain.mesh.vertices.size());
  // The turn is a rotation, not a mirroring, so the winding needs no change and the indices stay
  // equal.
  EXPECT_EQ(placed.mesh.triangles, plain.mesh.triangles);
  EXPECT_EQ(placed.scale, 25.4);
  for (std::size_t v = 0; v < plain.mesh.vertices.size(); ++v) {
    // A quarter turn about x, then the scale: (1, 2, 3) goes to (25.4, -76.2, 50.8).
    const Vec3 p = plain.mesh.vertices[v], q = placed.mesh.vertices[v];
    ASSERT_EQ(q.x, p.x * 25.4);
    ASSERT_EQ(q.y, -p.z * 25.4);
    ASSERT_EQ(q.z, p.y * 25.4);
    // Normals take the turn but not the scale, and so keep their length.
    const Vec3 n = plain.mesh.normals[v], m = placed.mesh.normals[v];
    ASSERT_EQ(m.x, n.x);
    ASSERT_EQ(m.y, -n.z);
    ASSERT_EQ(m.z, n.y);
  }
  EXPECT_TRUE(Closed(placed.mesh));
  EXPECT_GT(SignedVolume(plain.mesh), 0);
  EXPECT_GT(SignedVolume(placed.mesh), 0);
  EXPECT_NE(MeshSummary(placed).find(", z up, scaled by 25.4"), std::string::npos);
}

TEST(MeshJobPlacement, HeightScalesTheUpExtentToIt) {
  for (const UpAxis up : {UpAxis::kY, UpAxis::kZ}) {
    MeshRequest request = Request("robot");
    request.up = up;
    request.height = 80;
    const MeshResult result = MeshShape(request);
    const int axis = up == UpAxis::kZ ? 2 : 1;
    // The first vertex replaces both; with no vertices the difference stays infinite and fails.
    double low = INFINITY, high = -INFINITY;
    for (const Vec3& v : result.mesh.vertices)
      low = std::min(low, v[axis]), high = std::max(high, v[axis]);
    EXPECT_NEAR(high - low, 80.0, 1e-9);
    EXPECT_GT(SignedVolume(result.mesh), 0);
  }
}

TEST(MeshJobPlacement, BadScalesAndHeightsAreRefusedBeforeTheWork) {
  // NaN and infinity need their own cases: neither is caught by asking whether the value is at
  // most zero.
  const std::vector<std::pair<std::function<void(MeshRequest&)>, std::string>> cases = {
      {[](MeshRequest& r) { r.scale = 0.0; }, "scale 0 is not a positive finite number"},
      {[](MeshRequest& r) { r.scale = -2.0; }, "scale -2 is not a positive finite number"},
      {[](MeshRequest& r) { r.height = INFINITY; }, "height inf is not a positive finite number"},
      {[](MeshRequest& r) { r.height = NAN; }, "height nan is not a positive finite number"},
      {[](MeshRequest& r) { r.scale = 2.0, r.height = 3.0; }, "give a scale or a height, not both"},
  };
  for (const auto& [change, message] : cases) {
    // A fresh request each time, so one case's bad value can't cause the next one's refusal.
    MeshRequest request = Request("robot");
    change(request);
    try {
      MeshShape(request);
      // Reached only if the job returns; the failure is recorded and the remaining cases still
      // run.
      ADD_FAILURE() << "accepted: " << message;
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace zembra::toolkit
