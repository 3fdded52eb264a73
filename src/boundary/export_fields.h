// What each export computes, generic over the value type: the model or blend
// it calls, with the exports' sign flip (the host sees negative inside). The
// one table from an export to its field: the exports themselves, the batch
// kernels and the host tool all go through it.
#pragma once

#include <cstdlib>

#include "boundary/export_table.h"
#include "models/nihon.h"
#include "models/oct.h"
#include "models/rob_let.h"
#include "models/robot.h"
#include "morph/morph2.h"
#include "morph/morph4.h"

namespace zembra {

/// Calls use(field) with a generic callable field(x, y, z) that gives the
/// export's value at a point, for any value type, and returns what use
/// returns. The export's parameters (t, or s and u) are read here, once; the
/// plain models read none, so `parameters` may then be null. `id` must be one
/// of the eleven.
template <class Use>
inline decltype(auto) WithExportField(ExportId id, const double* parameters, Use&& use) {
  switch (id) {
    case ExportId::kMeta2CL: {
      const double t = parameters[0];
      return use([t](const auto& x, const auto& y, const auto& z) { return -MorphCL(x, y, z, t); });
    }
    case ExportId::kMeta2CN: {
      const double t = parameters[0];
      return use([t](const auto& x, const auto& y, const auto& z) { return -MorphCN(x, y, z, t); });
    }
    case ExportId::kMeta2CR: {
      const double t = parameters[0];
      return use([t](const auto& x, const auto& y, const auto& z) { return -MorphCR(x, y, z, t); });
    }
    case ExportId::kMeta2NL: {
      const double t = parameters[0];
      return use([t](const auto& x, const auto& y, const auto& z) { return -MorphNL(x, y, z, t); });
    }
    case ExportId::kMeta2NR: {
      const double t = parameters[0];
      return use([t](const auto& x, const auto& y, const auto& z) { return -MorphNR(x, y, z, t); });
    }
    case ExportId::kMeta2RL: {
      const double t = parameters[0];
      return use([t](const auto& x, const auto& y, const auto& z) { return -MorphRL(x, y, z, t); });
    }
    case ExportId::kMeta4: {
      const double s = parameters[0];
      const double u = parameters[1];
      return use([s, u](const auto& x, const auto& y, const auto& z) {
        return -Meta4Field(x, y, z, s, u);
      });
    }
    case ExportId::kNihon:
      return use([](const auto& x, const auto& y, const auto& z) { return -NihonField(x, y, z); });
    case ExportId::kOct:
      return use([](const auto& x, const auto& y, const auto& z) { return -OctField(x, y, z); });
    case ExportId::kRobLet:
      return use([](const auto& x, const auto& y, const auto& z) { return -RobLetField(x, y, z); });
    case ExportId::kRobot:
      return use([](const auto& x, const auto& y, const auto& z) { return -RobotField(x, y, z); });
  }
  std::abort();  // callers pass only the eleven ids
}

/// The export's value at (x, y, z), for any value type the field templates accept.
template <class T>
inline T ExportField(ExportId id, const T& x, const T& y, const T& z, const double* parameters) {
  return WithExportField(id, parameters, [&](const auto& field) { return field(x, y, z); });
}

}  // namespace zembra
