#include "toolkit/core/parallel.h"

#include "process/process_limits.h"
#include "toolkit/core/memory.h"

namespace zembra::toolkit::inline core {

namespace {

// The threads an address-space limit (ulimit -v) affords: their stacks and
// arenas may take half of what it leaves, the other half is the work's.
// Without this cap the first threads' reservations (72 MiB each on 64-bit
// glibc) would leave the work itself no room.
int AddressSpaceThreads() {
  const std::uint64_t left = AddressSpaceLeft();
  if (left == UINT64_MAX) return INT32_MAX;
  return static_cast<int>(
      std::min<std::uint64_t>(INT32_MAX, 1 + left / 2 / ThreadAddressSpaceBytes()));
}

}  // namespace

int ResolveThreads(int requested) {
  const int most = std::min(process::UsableCpus(), AddressSpaceThreads());
  return requested > 0 ? std::min(requested, most) : most;
}

}  // namespace zembra::toolkit::core
