#include "toolkit/core/memory.h"

#include <unistd.h>

#include "toolkit/core/error.h"

namespace zembra::toolkit {

std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void CheckMemory(std::uint64_t bytes, const std::string& what) {
  const std::uint64_t available = PhysicalMemoryBytes();
  if (bytes > available) {
    throw UsageError(what + " would need " + std::to_string(bytes >> 20) +
                     " MiB, more than this machine's " + std::to_string(available >> 20) + " MiB");
  }
}

}  // namespace zembra::toolkit
