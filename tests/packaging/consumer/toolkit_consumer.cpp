// A consumer of the installed toolkit, through its public headers alone:
// meshes a shape to memory and to an STL file, renders it, and meshes a
// field of its own (a ball) by implementing the field source.
#include <cmath>
#include <cstdio>
#include <memory>

#include "toolkit/field/field_source.h"
#include "toolkit/io/png_writer.h"
#include "toolkit/job/mesh_job.h"
#include "toolkit/job/picture_jobs.h"

namespace {

// The unit ball, values only.
class Ball final : public zembra::toolkit::FieldSource {
 public:
  double Value(double x, double y, double z) const override {
    return std::sqrt(x * x + y * y + z * z) - 1.0;
  }
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = Value(x[i], y[i], z[i]);
  }
  bool HasEnclosures() const override { return false; }
  zembra::Interval Enclose(const zembra::Interval&, const zembra::Interval&,
                           const zembra::Interval&) const override {
    return zembra::Interval::Entire();
  }
  zembra::Dual ValueAndGradient(double x, double y, double z) const override {
    return {Value(x, y, z)};
  }
};

}  // namespace

int main() {
  using namespace zembra::toolkit;
  MeshRequest mesh;
  mesh.shape.name = "cr";
  mesh.shape.parameters = {0.5};
  mesh.resolution = 32;
  const MeshResult made = MeshShape(mesh);
  const std::vector<std::uint8_t> stl = EncodeMesh(made.mesh, MeshFormat::kStl);

  RenderRequest render;
  render.shape = mesh.shape;
  render.options.width = render.options.height = 48;
  const PictureResult picture = RenderShape(render);
  const std::vector<std::uint8_t> png = EncodePng(picture.images.front());

  MeshRequest ball;
  ball.shape.field = std::make_shared<Ball>();
  ball.shape.box = Box3{{-1.5, -1.5, -1.5}, {1.5, 1.5, 1.5}};
  ball.resolution = 24;
  const MeshResult sphere = MeshShape(ball);

  std::printf("%s\n%zu STL bytes, %zu PNG bytes; ball: %llu triangles, Euler characteristic %lld\n",
              MeshSummary(made).c_str(), stl.size(), png.size(),
              static_cast<unsigned long long>(sphere.stats.triangles),
              static_cast<long long>(sphere.stats.euler_characteristic));
  return made.mesh.triangles.empty() || stl.size() != 84 + 50 * made.mesh.triangles.size() ||
         png.empty() || sphere.stats.euler_characteristic != 2;
}
