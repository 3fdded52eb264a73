#include "process/process_limits.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__linux__)
#include <sched.h>
#endif

namespace zembra::process {

namespace {

constexpr std::size_t kPathSize = 4096;

// Where one cgroup hierarchy is mounted and this process's folder in it,
// both with the caller's root prefix; the folder lies at or below the mount.
struct CgroupPlace {
  char mount[kPathSize];
  char folder[kPathSize];
};

// Whether the comma-separated `list` holds `item`.
bool ListHolds(const char* list, const char* item) {
  const std::size_t length = std::strlen(item);
  for (const char* at = list; at != nullptr; at = std::strchr(at, ',')) {
    if (*at == ',') ++at;
    if (std::strncmp(at, item, length) == 0 && (at[length] == ',' || at[length] == '\0')) {
      return true;
    }
  }
  return false;
}

// Cuts `line` at every `separator` in place; returns the number of fields.
int Split(char* line, char separator, char** fields, int max_fields) {
  int count = 0;
  for (char* at = line; count < max_fields;) {
    fields[count++] = at;
    at = std::strchr(at, separator);
    if (at == nullptr) break;
    *at++ = '\0';
  }
  return count;
}

// Writes the pieces one after the other into `out`; false when they do not
// fit, as a path cut short would name another file.
template <class... Pieces>
bool Join(char* out, std::size_t size, const Pieces*... pieces) {
  std::size_t length = 0;
  for (const char* piece : {pieces...}) {
    const std::size_t piece_length = std::strlen(piece);
    if (length + piece_length >= size) return false;
    std::memcpy(out + length, piece, piece_length);
    length += piece_length;
  }
  out[length] = '\0';
  return true;
}

// Calls take(line) for each line of the file at root + path, without its
// newline, until take returns true; returns whether it did.
template <class Take>
bool FindLine(const char* root, const char* path, Take take) {
  char full[kPathSize];
  FILE* file = Join(full, sizeof full, root, path) ? std::fopen(full, "r") : nullptr;
  if (file == nullptr) return false;
  char* line = nullptr;
  std::size_t capacity = 0;
  bool found = false;
  for (ssize_t length; !found && (length = getline(&line, &capacity, file)) >= 0;) {
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    found = take(line);
  }
  std::free(line);
  std::fclose(file);
  return found;
}

// The hierarchy of `controller` (cgroup v1), or the unified one (cgroup v2)
// for nullptr: this process's path in it from /proc/self/cgroup ("id:
// controllers:path", v2's line "0::path"), and its mount from
// /proc/self/mountinfo ("id parent dev root mount options... - type source
// super-options").
bool FindCgroup(const char* root, const char* controller, CgroupPlace* place) {
#if defined(__EMSCRIPTEN__)
  (void)root, (void)controller, (void)place;
  return false;  // no cgroups, and the module has no file system to ask
#endif
  char path[kPathSize], mount_root[kPathSize], mount_point[kPathSize];
  const bool in_cgroup = FindLine(root, "/proc/self/cgroup", [&](char* line) {
    char* fields[3];
    if (Split(line, ':', fields, 3) != 3) return false;
    const bool ours = controller == nullptr
                          ? std::strcmp(fields[0], "0") == 0 && fields[1][0] == '\0'
                          : ListHolds(fields[1], controller);
    return ours && Join(path, sizeof path, fields[2]);
  });
  const bool mounted = FindLine(root, "/proc/self/mountinfo", [&](char* line) {
    char* fields[64];
    const int count = Split(line, ' ', fields, 64);
    int dash = 6;
    while (dash < count && std::strcmp(fields[dash], "-") != 0) ++dash;
    if (count < dash + 4) return false;  // the type, the source and the super-options
    const char* type = fields[dash + 1];
    const bool ours = controller == nullptr ? std::strcmp(type, "cgroup2") == 0
                                            : std::strcmp(type, "cgroup") == 0 &&
                                                  ListHolds(fields[dash + 3], controller);
    return ours && Join(mount_root, sizeof mount_root, fields[3]) &&
           Join(mount_point, sizeof mount_point, fields[4]);
  });
  if (!in_cgroup || !mounted) return false;
  // The mount shows the hierarchy from its root on: the process's path below
  // that root is its folder there. A path outside it (another namespace's
  // view) leaves the mount itself, the nearest cgroup this process can see.
  const char* below = "";
  const std::size_t root_length = std::strlen(mount_root);
  if (std::strcmp(mount_root, "/") == 0) {
    below = path;
  } else if (std::strncmp(path, mount_root, root_length) == 0 &&
             (path[root_length] == '/' || path[root_length] == '\0')) {
    below = path + root_length;
  }
  if (!Join(place->mount, sizeof place->mount, root, mount_point) ||
      !Join(place->folder, sizeof place->folder, root, mount_point, below)) {
    return false;
  }
  std::size_t length = std::strlen(place->folder);
  while (length > std::strlen(place->mount) && place->folder[length - 1] == '/') {
    place->folder[--length] = '\0';
  }
  return true;
}

// Calls visit(folder) for the process's cgroup folder and each one above it
// up to the mount: a limit set on any of them holds for the process.
template <class Visit>
void ForEachLevel(const CgroupPlace& place, Visit visit) {
  char folder[kPathSize];
  Join(folder, sizeof folder, place.folder);  // fits: the same size
  const std::size_t top = std::strlen(place.mount);
  for (;;) {
    visit(static_cast<const char*>(folder));
    if (std::strlen(folder) <= top) return;
    char* slash = std::strrchr(folder, '/');
    folder[slash == nullptr || static_cast<std::size_t>(slash - folder) < top
               ? top
               : static_cast<std::size_t>(slash - folder)] = '\0';
  }
}

// The first line of folder/name into text; false when it cannot be read.
bool ReadFirstLine(const char* folder, const char* name, char* text, std::size_t size) {
  char path[kPathSize];
  FILE* file = Join(path, sizeof path, folder, "/", name) ? std::fopen(path, "r") : nullptr;
  if (file == nullptr) return false;
  const bool read = std::fgets(text, static_cast<int>(size), file) != nullptr;
  std::fclose(file);
  return read;
}

// A quota of `quota` µs per `period` µs in whole CPUs, rounded up; 0 for
// none (a negative or absent quota).
int QuotaCpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
  return cpus > (1 << 20) ? 1 << 20 : static_cast<int>(cpus);
}

// The lowest of `cpus` and `lowest`, where 0 stands for no quota.
int LowerQuota(int lowest, int cpus) {
  return cpus > 0 && (lowest == 0 || cpus < lowest) ? cpus : lowest;
}

// A memory limit as the files write it: a count of bytes, or "max" (v2) or
// the largest page-aligned 64-bit count (v1) for none.
std::uint64_t MemoryLimitOf(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long bytes = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || bytes >= (1ull << 62)) return UINT64_MAX;
  return bytes;
}

int AffinityCpus() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return 1;  // a module without threads runs on its one
#else
#if defined(__linux__)
  // A set as large as the kernel's CPU numbers: cpu_set_t holds 1024.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (read) return count > 0 ? count : 1;
    if (error != EINVAL) break;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
#endif
}

}  // namespace

int CgroupCpuQuota(const char* root) {
  int lowest = 0;
  CgroupPlace place;
  char text[128];
  if (FindCgroup(root, nullptr, &place)) {
    ForEachLevel(place, [&](const char* folder) {
      long long quota = 0, period = 0;  // "max 100000" sets none
      if (ReadFirstLine(folder, "cpu.max", text, sizeof text) &&
          std::sscanf(text, "%lld %lld", &quota, &period) == 2) {
        lowest = LowerQuota(lowest, QuotaCpus(quota, period));
      }
    });
  }
  if (FindCgroup(root, "cpu", &place)) {
    ForEachLevel(place, [&](const char* folder) {
      long long quota = 0, period = 0;  // a quota of -1 sets none
      if (ReadFirstLine(folder, "cpu.cfs_quota_us", text, sizeof text) &&
          std::sscanf(text, "%lld", &quota) == 1 &&
          ReadFirstLine(folder, "cpu.cfs_period_us", text, sizeof text) &&
          std::sscanf(text, "%lld", &period) == 1) {
        lowest = LowerQuota(lowest, QuotaCpus(quota, period));
      }
    });
  }
  return lowest;
}

std::uint64_t CgroupMemoryLimit(const char* root) {
  std::uint64_t lowest = UINT64_MAX;
  CgroupPlace place;
  char text[128];
  const auto take = [&](const char* file) {
    return [&, file](const char* folder) {
      if (ReadFirstLine(folder, file, text, sizeof text)) {
        const std::uint64_t bytes = MemoryLimitOf(text);
        if (bytes < lowest) lowest = bytes;
      }
    };
  };
  if (FindCgroup(root, nullptr, &place)) ForEachLevel(place, take("memory.max"));
  if (FindCgroup(root, "memory", &place)) ForEachLevel(place, take("memory.limit_in_bytes"));
  return lowest;
}

int UsableCpus() {
  // The affinity is asked for each time (one system call; taskset -p can
  // change it). The quota is read once: its files take a tenth of a
  // millisecond to find, more than a small batch call itself, and whoever
  // starts the process sets it. Threads that race here read the same value.
  static std::atomic<int> quota{-1};
  if (quota.load(std::memory_order_relaxed) < 0) {
    quota.store(CgroupCpuQuota(), std::memory_order_relaxed);
  }
  const int cpus = AffinityCpus();
  const int held = quota.load(std::memory_order_relaxed);
  return held > 0 && held < cpus ? held : cpus;
}

}  // namespace zembra::process
