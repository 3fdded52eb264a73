// The exports' fields in the host's sign, generic over the numeric type: the
// same model and morph templates the library's exports instantiate for
// double, negated exactly as the exports negate them. Instantiated here for
// double (values), Interval (enclosures) and Dual (gradients).
#pragma once

#include "models/nihon.h"
#include "models/oct.h"
#include "models/rob_let.h"
#include "models/robot.h"
#include "morph/morph2.h"
#include "morph/morph4.h"
#include "shapes/shape_registry.h"

namespace zembra::tool {

/// The value the shape's export returns at (x, y, z), for any numeric type the
/// field templates accept; `parameters` holds t, or s and u, as the export reads them.
template <class T>
inline T HostField(ShapeId shape, const T& x, const T& y, const T& z, const double* parameters) {
  switch (shape) {
    case ShapeId::kOct: return -OctField(x, y, z);
    case ShapeId::kRobot: return -RobotField(x, y, z);
    case ShapeId::kRobLet: return -RobLetField(x, y, z);
    case ShapeId::kNihon: return -NihonField(x, y, z);
    case ShapeId::kMeta2CL: return -MorphCL(x, y, z, parameters[0]);
    case ShapeId::kMeta2CN: return -MorphCN(x, y, z, parameters[0]);
    case ShapeId::kMeta2CR: return -MorphCR(x, y, z, parameters[0]);
    case ShapeId::kMeta2NL: return -MorphNL(x, y, z, parameters[0]);
    case ShapeId::kMeta2NR: return -MorphNR(x, y, z, parameters[0]);
    case ShapeId::kMeta2RL: return -MorphRL(x, y, z, parameters[0]);
    case ShapeId::kMeta4: return -Meta4Field(x, y, z, parameters[0], parameters[1]);
  }
  return T(0.0);
}

}  // namespace zembra::tool
