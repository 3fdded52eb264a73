// Vertex normals for the mesh files and the viewer: the field's own
// direction at each vertex, not an average of the triangles round it (which
// slivers of an adaptive mesh tilt, so curved surfaces shimmer).
#pragma once

#include <vector>

#include "toolkit/core/vec3.h"
#include "toolkit/core/work.h"
#include "toolkit/field/field_source.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesh.h"

namespace zembra::toolkit::mesh {

/// The unit outward normal at each vertex of `mesh`, made on `grid` (whose
/// clip box caps it): the exact gradient of the clipped field, normalised
/// (the field's own gradient away from the caps, a cap's face normal on
/// it); with values only, central differences of the clipped values a
/// thousandth of a cell either side. Where that has no direction (zero, or
/// not finite), the sum of the normals of the triangles round the vertex,
/// weighted by area. The same bits for any thread count; throws Cancelled
/// between batches once work.cancel is set.
std::vector<Vec3> VertexNormals(const FieldSource& field, const Grid& grid,
                                const TriangleMesh& mesh, int threads,
                                const WorkControl& work = {});

}  // namespace zembra::toolkit::mesh
