// The eleven exports by name, and how the shared table calls them.
#pragma once

#include <string>

#include "zembra.h"

namespace zembra::testing {

struct ExportName {
  const char* name;
  int parameter_count;  // elements of parameters[] the export reads
};

/// The eleven exports, in ordinal order.
inline constexpr ExportName kExportNames[] = {
    {"FMeta2CL", 1}, {"FMeta2CN", 1}, {"FMeta2CR", 1}, {"FMeta2NL", 1},
    {"FMeta2NR", 1}, {"FMeta2RL", 1}, {"FMeta4", 2},   {"FNihon", 0},
    {"FOct", 0},     {"FRob_let", 0}, {"FRobot", 0},
};

/// How many parameters the export called `name` reads, or −1 if there is none.
inline int ParameterCount(const std::string& name) {
  for (const ExportName& entry : kExportNames) {
    if (name == entry.name) return entry.parameter_count;
  }
  return -1;
}

/// Calls an export as the shared table means it: plain exports with a null
/// record, morphs with the given parameters.
inline double CallExport(ZembraFieldFunction function, int parameter_count,
                         const double* parameters, double x, double y, double z) {
  const Point3 point{x, y, z};
  if (parameter_count == 0) return function(nullptr, &point);
  HostShapeRecord record{};
  record.parameters = parameters;
  return function(&record, &point);
}

}  // namespace zembra::testing
