// The cgroup limits the process reads, from small trees of /proc and cgroup
// files laid out as the kernel shows them: cgroup v2, v1 (Docker's bind mount
// of the container's own cgroup), both at once, inside a cgroup namespace,
// and with limits set on a cgroup above the process's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "process/process_limits.h"

namespace zembra::process {
namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;  // path under the root, text

// The v2 hierarchy at /sys/fs/cgroup, v1's cpu and memory ones beside it.
const std::string kV2Mount =
    "30 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate\n";
// Both mounts have the root "/", so the process's cgroup path is appended whole to the mount
// point: /batch/job has its memory files in /sys/fs/cgroup/memory/batch/job.
const std::string kV1Mounts =
    "34 25 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup "
    "rw,cpu,cpuacct\n"
    "35 25 0:30 / /sys/fs/cgroup/memory rw,relatime shared:10 - cgroup cgroup rw,memory\n";
// Mounts that are not cgroup ones, placed ahead of those that are. The tmpfs sits at
// /sys/fs/cgroup itself, so the path alone does not tell a cgroup mount; the type after the dash
// does.
const std::string kOtherMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "25 22 0:23 / /sys/fs/cgroup ro,nosuid shared:3 - tmpfs tmpfs ro,mode=755\n";

// One tree of files and the two limits to be read from it. No limit is 0 for the CPUs and
// UINT64_MAX for the memory; a file not listed does not exist in the tree.
struct Case {
  const char* name;
  Files files;
  int cpus;              // CgroupCpuQuota
  std::uint64_t memory;  // CgroupMemoryLimit
};

// A quota is divided by its period and rounded up: 150000 / 100000 gives 2 CPUs, 50000 / 100000
// gives 1. The smallest limit on the way up holds: 8 CPUs at the root, 3 at user.slice and none at
// app.scope give 3. In the Docker case the mount's root equals the process's cgroup path, so the
// files lie right at the mount point. The unlimited v1 memory count is 2^63 − 4096. The array is
// filled at start-up from the mount strings, so they must be defined above it.
const Case kCases[] = {
    {"no cgroup files at all", {}, 0, UINT64_MAX},
    {"v2 without limits",
     {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
      {"proc/self/mountinfo", kOtherMounts + kV2Mount},
      {"sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"}},
     0,
     UINT64_MAX},
    {"v2, the quota rounded up",
     {{"proc/self/cgroup", "0::/app\n"},
      {"proc/self/mountinfo", kOtherMounts + kV2Mount},
      {"sys/fs/cgroup/app/cpu.max", "150000 100000\n"},
      {"sys/fs/cgroup/app/memory.max", "2147483648\n"}},
     2,
     2147483648u},
    {"v2, half a CPU is one",
     {{"proc/self/cgroup", "0::/app\n"},
      {"proc/self/mountinfo", kV2Mount},
      {"sys/fs/cgroup/app/cpu.max", "50000 100000\n"}},
     1,
     UINT64_MAX},
    {"v2, the limits of the cgroups above count",
     {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
      {"proc/self/mountinfo", kV2Mount},
      {"sys/fs/cgroup/cpu.max", "800000 100000\n"},
      {"sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"},
      {"sys/fs/cgroup/user.slice/memory.max", "1000000000\n"},
      {"sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"},
      {"sys/fs/cgroup/user.slice/app.scope/memory.max", "4000000000\n"}},
     3,
     1000000000u},
    {"v2 in a cgroup namespace: the mount is the process's cgroup",
     {{"proc/self/cgroup", "0::/\n"},
      {"proc/self/mountinfo", kV2Mount},
      {"sys/fs/cgroup/cpu.max", "400000 100000\n"},
      {"sys/fs/cgroup/memory.max", "536870912\n"}},
     4,
     536870912u},
    {"v1 as Docker mounts it: the container's cgroup at the mount",
     {{"proc/self/cgroup",
       "12:pids:/docker/abc\n4:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n"
       "1:name=systemd:/docker/abc\n"},
      {"proc/self/mountinfo",
       kOtherMounts +
           "34 25 0:29 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,relatime - cgroup cgroup "
           "rw,cpu,cpuacct\n"
           "35 25 0:30 /docker/abc /sys/fs/cgroup/memory ro,relatime - cgroup cgroup "
           "rw,memory\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "250000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", "536870912\n"}},
     3,
     536870912u},
    {"v1 without limits (-1, and the largest page-aligned count)",
     {{"proc/self/cgroup", "4:memory:/batch/job\n3:cpu,cpuacct:/batch/job\n"},
      {"proc/self/mountinfo", kOtherMounts + kV1Mounts},
      {"sys/fs/cgroup/cpu,cpuacct/batch/job/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/batch/job/cpu.cfs_period_us", "100000\n"},
      {"sys/fs/cgroup/memory/batch/job/memory.limit_in_bytes", "9223372036854771712\n"}},
     0,
     UINT64_MAX},
    {"v1 and an empty v2 hierarchy beside it: v1's limits hold",
     {{"proc/self/cgroup", "4:memory:/batch/job\n3:cpu,cpuacct:/batch/job\n0::/batch/job\n"},
      {"proc/self/mountinfo",
       kOtherMounts + kV1Mounts +
           "36 25 0:31 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"},
      {"sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/batch/cpu.cfs_period_us", "50000\n"},
      {"sys/fs/cgroup/memory/batch/job/memory.limit_in_bytes", "268435456\n"}},
     2,
     268435456u},
};

// Writes each case's files under a directory of its own and hands that directory to the readers in
// place of the file system's root, so the machine's real limits play no part.
TEST(ProcessLimits, CgroupLimitsAsTheKernelShowsThem) {
  // The process id keeps test processes running at the same time out of each other's trees.
  const fs::path base = fs::temp_directory_path() / ("zembra_cgroups_" + std::to_string(getpid()));
  for (const Case& c : kCases) {
    // The case's position in kCases names its root, so no file of one case is seen by another. The
    // first case writes nothing, so its root does not even exist when it is read.
    const fs::path root = base / std::to_string(&c - kCases);
    for (const auto& [path, text] : c.files) {
      fs::create_directories((root / path).parent_path());
      // The stream is a temporary, closed at the end of this statement, so the text is on file
      // before the limits are read.
      std::ofstream(root / path) << text;
    }
    EXPECT_EQ(CgroupCpuQuota(root.c_str()), c.cpus) << c.name;
    EXPECT_EQ(CgroupMemoryLimit(root.c_str()), c.memory) << c.name;
  }
  // The checks above are EXPECTs, which do not leave the test, so the trees are removed even when
  // a case fails.
  fs::remove_all(base);
}

}  // namespace
}  // namespace zembra::process
