// What the kernel lets this process use: the CPUs it may run on at once and
// the memory its cgroup may hold. The batch library and the toolkit both
// compile this file in, so that every thread count of the project follows
// one figure. It needs neither exceptions nor the C++ runtime, which the
// batch library does without.
#pragma once

#include <cstdint>

namespace zembra::process {

/// The CPUs this process may run on at once, at least 1: those of its
/// affinity mask (taskset, a cpuset), held to its cgroup's CPU quota.
int UsableCpus();

/// The CPU quota of this process's cgroup in whole CPUs, rounded up and at
/// least 1: the lowest, along the cgroup and the cgroups above it, of cgroup
/// v2's cpu.max and v1's cpu.cfs_quota_us over cpu.cfs_period_us; 0 when
/// none sets one. Every path read (/proc/self/cgroup, /proc/self/mountinfo,
/// the cgroup file systems) is prefixed with `root`.
int CgroupCpuQuota(const char* root = "");

/// The memory limit of this process's cgroup in bytes: the lowest, along the
/// cgroup and the cgroups above it, of cgroup v2's memory.max and v1's
/// memory.limit_in_bytes; UINT64_MAX when none sets one. Paths are prefixed
/// with `root` as above.
std::uint64_t CgroupMemoryLimit(const char* root = "");

}  // namespace zembra::process
