// A consumer of the installed toolkit: meshes a shape into memory and
// renders a picture of it, and checks that both hold something.
#include <cstdio>

#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/io/mesh_writers.h"
#include "toolkit/io/png_writer.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/picture/renderer.h"
#include "toolkit/shapes/shape_registry.h"

int main() {
  using namespace zembra::toolkit;
  const ShapeInfo& shape = LookUpShape("cr");
  const std::vector<double> parameters = {0.5};
  const auto field = MakeBuiltinFieldSource(shape, parameters);
  const Box3 box = DefaultBox(shape, parameters);

  mesh::MeshOptions mesh_options;
  mesh_options.resolution = 32;
  const mesh::TriangleMesh mesh = mesh::MeshZeroSet(*field, box, mesh_options);
  const std::vector<std::uint8_t> stl = EncodeMesh(mesh, MeshFormat::kStl);

  picture::RenderOptions render_options;
  render_options.width = render_options.height = 48;
  const picture::RenderResult picture = picture::Render(*field, box, render_options);
  const std::vector<std::uint8_t> png = picture::EncodePng(picture.image);

  std::printf("%s: %zu triangles, %zu STL bytes, %zu PNG bytes\n", shape.export_name.c_str(),
              mesh.triangles.size(), stl.size(), png.size());
  return mesh.triangles.empty() || stl.size() != 84 + 50 * mesh.triangles.size() || png.empty();
}
