// The machine's memory, and the check that refuses work too large for it
// before anything is allocated.
#pragma once

#include <cstdint>
#include <string>

namespace zembra::toolkit {

/// Bytes of physical memory the machine has (the largest value when unknown).
std::uint64_t PhysicalMemoryBytes();

/// Throws UsageError ("WHAT would need N MiB, more than this machine's M MiB")
/// when `bytes` exceeds the machine's memory.
void CheckMemory(std::uint64_t bytes, const std::string& what);

}  // namespace zembra::toolkit
