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

/// A two-model morph's export: -TwoModelMorph<Models> at the blend
/// parameter t. Its parts are open so that a kernel may evaluate each model
/// over many points before blending them: where BothModels(), the value is
/// Combine(Models::First(p), Models::Second(p)) with every operation the
/// same; elsewhere one model alone, as operator() gives it.
template <class M>
struct TwoModelExport {
  using Models = M;
  double t;

  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    return -TwoModelMorph<Models>(x, y, z, t);
  }
  /// Whether this t evaluates both models (no shortcut end).
  bool BothModels() const { return !Models::kShortcuts || (t != 0.0 && t != 1.0); }
  /// The export's value from the two weighted fields' values.
  template <class T>
  T Combine(const T& a, const T& b) const {
    return -Blend(a, b, t);
  }
};

/// Calls use(field) with a generic callable field(x, y, z) that gives the
/// export's value at a point, for any value type, and returns what use
/// returns. The export's parameters (t, or s and u) are read here, once; the
/// plain models read none, so `parameters` may then be null. A two-model
/// morph's field is a TwoModelExport. `id` must be one
/// of the eleven.
template <class Use>
inline decltype(auto) WithExportField(ExportId id, const double* parameters, Use&& use) {
  switch (id) {
    case ExportId::kMeta2CL:
      return use(TwoModelExport<OctRobLet>{parameters[0]});
    case ExportId::kMeta2CN:
      return use(TwoModelExport<OctNihon>{parameters[0]});
    case ExportId::kMeta2CR:
      return use(TwoModelExport<OctRobot>{parameters[0]});
    case ExportId::kMeta2NL:
      return use(TwoModelExport<NihonRobLet>{parameters[0]});
    case ExportId::kMeta2NR:
      return use(TwoModelExport<NihonRobot>{parameters[0]});
    case ExportId::kMeta2RL:
      return use(TwoModelExport<RobotRobLet>{parameters[0]});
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
