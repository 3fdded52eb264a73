// How many field evaluations of each kind a piece of work took: what every
// summary line reports and every benchmark weighs.
#pragma once

#include <cstdint>

namespace zembra::toolkit::inline core {

/// Field evaluations by kind.
struct EvaluationCounts {
  std::uint64_t values = 0;      ///< values at points
  std::uint64_t enclosures = 0;  ///< interval enclosures over boxes
  std::uint64_t gradients = 0;   ///< values with exact gradients

  /// Every evaluation, whatever its kind.
  std::uint64_t Total() const { return values + enclosures + gradients; }
  EvaluationCounts& operator+=(const EvaluationCounts& other) {
    values += other.values;
    enclosures += other.enclosures;
    gradients += other.gradients;
    return *this;
  }
};

}  // namespace zembra::toolkit::core
