#include "toolkit/core/memory.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "process/process_limits.h"
#include "toolkit/core/error.h"

namespace zembra::toolkit::inline core {

namespace {

std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// The address space the process maps now (its virtual size), 0 if unknown.
std::uint64_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (!(statm >> pages) || page_size <= 0) return 0;
  return pages * static_cast<std::uint64_t>(page_size);
}

// The process's address-space limit (ulimit -v), UINT64_MAX for none.
std::uint64_t AddressSpaceLimit() {
#if defined(__EMSCRIPTEN__)
  return UINT64_MAX;  // a module's memory is the engine's to limit
#endif
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

}  // namespace

MemoryBudget AvailableMemory() {
  MemoryBudget budget{PhysicalMemoryBytes(), ""};
  budget.limit = "this machine's " + MemoryText(budget.bytes);
  const std::uint64_t cgroup = process::CgroupMemoryLimit();
  if (cgroup < budget.bytes) {
    budget = {cgroup, "the cgroup's memory limit of " + MemoryText(cgroup)};
  }
  const std::uint64_t left = AddressSpaceLeft();
  if (left < budget.bytes) {
    budget = {left, "the " + MemoryText(left) +
                        " left under the process's address-space limit of " +
                        MemoryText(AddressSpaceLimit())};
  }
  return budget;
}

std::uint64_t AddressSpaceLeft() {
  // Everything mapped counts against the limit, used or only reserved, so
  // only what is left of it can be allocated.
  const std::uint64_t limit = AddressSpaceLimit();
  if (limit == UINT64_MAX) return UINT64_MAX;
  const std::uint64_t mapped = MappedBytes();
  return limit > mapped ? limit - mapped : 0;
}

std::uint64_t ThreadStackBytes() {
  // What std::thread gets: the threads library's default (from ulimit -s).
  std::size_t size = 8u << 20;
#if defined(__GLIBC__)
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
#endif
  return size;
}

std::uint64_t ThreadAddressSpaceBytes() {
#if defined(__GLIBC__)
  // glibc's arena heaps are twice its largest mmap threshold: 64 MiB on
  // 64-bit systems, 1 MiB on 32-bit ones.
  const std::uint64_t arena = sizeof(long) == 8 ? 64u << 20 : 1u << 20;
#else
  const std::uint64_t arena = 0;
#endif
  return ThreadStackBytes() + arena;
}

std::string MemoryText(std::uint64_t bytes) {
  const double amount = static_cast<double>(bytes);
  char text[40];
  if (amount < 1e9) {
    std::snprintf(text, sizeof text, "%.0f MB", amount / 1e6);
  } else if (amount < 1e12) {
    std::snprintf(text, sizeof text, "%.1f GB", amount / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f TB", amount / 1e12);
  }
  return text;
}

void CheckMemory(std::uint64_t bytes, const std::string& what) {
  const MemoryBudget budget = AvailableMemory();
  if (bytes > budget.bytes) {
    throw UsageError(what + " would need about " + MemoryText(bytes) + " of memory, more than " +
                     budget.limit);
  }
}

}  // namespace zembra::toolkit::core
