// The memory the process may still take, and the check that refuses work too
// large for it before anything is allocated. Three limits hold a process:
// the machine's physical memory, its cgroup's memory limit, and its
// address-space limit (ulimit -v), which counts every byte it maps, whether
// used or only reserved (thread stacks, allocator arenas).
#pragma once

#include <cstdint>
#include <string>

namespace zembra::toolkit::inline core {

/// What the process may still allocate, and the limit that sets it.
struct MemoryBudget {
  std::uint64_t bytes = 0;
  /// The limit for a message: "this machine's 25.2 GB", "the cgroup's memory
  /// limit of 2.0 GB", or "the 3.9 GB left under the process's address-space
  /// limit of 4.3 GB".
  std::string limit;
};

/// The tightest of the machine's physical memory, the cgroup's memory limit
/// and what the address-space limit leaves beside what the process maps now.
MemoryBudget AvailableMemory();

/// What the address-space limit (RLIMIT_AS) leaves beside what the process
/// maps now; UINT64_MAX when there is no limit.
std::uint64_t AddressSpaceLeft();

/// The address space each thread the process starts reserves for its stack.
std::uint64_t ThreadStackBytes();

/// The address space a thread may take in all: its stack, and the allocator
/// arena that glibc reserves for each thread that allocates (64 MiB on
/// 64-bit systems), kept for the life of the process.
std::uint64_t ThreadAddressSpaceBytes();

/// An amount of memory for a message: "350 MB", "4.3 GB", "12.0 TB".
std::string MemoryText(std::uint64_t bytes);

/// Throws UsageError ("WHAT would need about N of memory, more than LIMIT")
/// when `bytes` exceed AvailableMemory().
void CheckMemory(std::uint64_t bytes, const std::string& what);

}  // namespace zembra::toolkit::core
