// For the Blender check (scripts/test-blender.sh): writes a shape's narrow
// band as a VDB level set and prints the volume of zembra's own adaptive
// mesh of the shape at the same resolution, which Blender's mesh of the VDB
// must match.
//
//   zembra_vdb_sample SHAPE RESOLUTION OUT.vdb
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "toolkit/core/parallel.h"
#include "toolkit/distance/narrow_band.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/io/vdb_writer.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

// The volume the closed mesh bounds (the divergence theorem over its triangles).
double Volume(const mesh::TriangleMesh& mesh) {
  double six_times = 0.0;
  for (const auto& t : mesh.triangles) {
    const Vec3 a = mesh.vertices[t[0]], b = mesh.vertices[t[1]], c = mesh.vertices[t[2]];
    six_times += Dot(a, Cross(b, c));
  }
  return six_times / 6.0;
}

int Run(const std::string& shape_name, int resolution, const std::string& path) {
  const ShapeInfo& shape = LookUpShape(shape_name);
  const auto field = MakeBuiltinFieldSource(shape, {});
  const Box3 box = DefaultBox(shape, {});
  AtomicOutputFile output(path);
  distance::NarrowBandRequest request;
  request.field = field.get();
  request.grid = distance::MakeSampleGrid(box, resolution);
  request.threads = 0;  // every core
  const distance::NarrowBand band = distance::ComputeNarrowBand(request);
  WriteLevelSetVdb(band, output, shape_name);
  mesh::MeshOptions options;
  options.resolution = resolution;
  options.threads = ResolveThreads(0);
  std::printf("%.17g\n", Volume(mesh::MeshZeroSet(*field, box, options)));
  return 0;
}

}  // namespace
}  // namespace zembra::toolkit

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zembra_vdb_sample SHAPE RESOLUTION OUT.vdb\n");
    return 2;
  }
  try {
    return zembra::toolkit::Run(argv[1], std::atoi(argv[2]), argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zembra_vdb_sample: %s\n", error.what());
    return 1;
  }
}
