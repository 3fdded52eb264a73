// The exports as linked into a test, by name.
#pragma once

#include <stdexcept>
#include <string>

#include "support/exports_table.h"
#include "zembra.h"

namespace zembra::testing {

/// The linked export called `name`; throws for an unknown name.
inline ZembraFieldFunction LinkedExport(const std::string& name) {
  struct Entry {
    const char* name;
    ZembraFieldFunction function;
  };
  static constexpr Entry kLinked[] = {
      {"FMeta2CL", FMeta2CL}, {"FMeta2CN", FMeta2CN}, {"FMeta2CR", FMeta2CR},
      {"FMeta2NL", FMeta2NL}, {"FMeta2NR", FMeta2NR}, {"FMeta2RL", FMeta2RL},
      {"FMeta4", FMeta4},     {"FNihon", FNihon},     {"FOct", FOct},
      {"FRob_let", FRob_let}, {"FRobot", FRobot},
  };
  for (const Entry& entry : kLinked) {
    if (name == entry.name) return entry.function;
  }
  throw std::runtime_error("unknown export " + name);
}

}  // namespace zembra::testing
