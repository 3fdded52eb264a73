#include "toolkit/io/atomic_output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

#include "toolkit/core/error.h"

namespace zembra::toolkit::inline io {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// --- Named temporaries and the signals that would end the process ---------
//
// The handler may only call async-signal-safe functions: it reads a fixed
// table of paths (lock-free atomics mark the live ones), unlinks them and
// re-raises the signal with its default action.

constexpr int kSlots = 64;
struct NamedTemporary {
  std::atomic<int> state{0};  // 0 free, 1 being filled in, 2 live
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
NamedTemporary g_named[kSlots];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveNamedTemporariesAndEnd(int signal_number) {
  for (NamedTemporary& temporary : g_named) {
    if (temporary.state.load() == 2) unlink(temporary.path);
  }
  // SA_RESETHAND has restored the default action; the signal is blocked
  // until the handler returns, and then ends the process as it would have.
  raise(signal_number);
}

// Installs the handler for each ending signal that still has its default
// action; a host's own handlers (an interpreter's SIGINT, say) stay.
void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal_number : kEndingSignals) {
      struct sigaction current {};
      if (sigaction(signal_number, nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemoveNamedTemporariesAndEnd;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND;
      sigaction(signal_number, &action, nullptr);
    }
  });
}

// A slot for the path, or -1 when the table is full or the path too long
// (the file is then still removed on errors, just not on signals).
int RegisterNamed(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  InstallSignalHandlers();
  for (int slot = 0; slot < kSlots; ++slot) {
    int expected = 0;
    if (g_named[slot].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(g_named[slot].path, path.c_str(), path.size() + 1);
      g_named[slot].state.store(2);
      return slot;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) g_named[slot].state.store(0);
}

// --- Paths -------------------------------------------------------------------

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links ends at (which may not exist yet).
std::string FollowLinks(const std::string& target_path) {
  std::string path = target_path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::vector<char> buffer(PATH_MAX);
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
      throw UsageError("cannot write " + Quoted(target_path) + ": cannot read the link " +
                       Quoted(path));
    }
    const std::string link(buffer.data(), static_cast<std::size_t>(length));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  throw UsageError("cannot write " + Quoted(target_path) + ": too many levels of symbolic links");
}

// A short name beside the target: any length of the target's name fits.
std::string RandomSibling(const std::string& folder) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = ".zembra.tmp-";
  for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return folder + "/" + name;
}

mode_t CurrentUmask() {
  // umask cannot be read without setting it; the two calls are not atomic,
  // which only matters to a process creating files on other threads meanwhile.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string target_path, TemporaryKind kind)
    : target_path_(std::move(target_path)) {
  if (target_path_.empty()) throw UsageError("output path is empty");
  if (target_path_ == kStandardOutputPath) {
    mode_ = Mode::kStandardOutput;
    descriptor_ = dup(STDOUT_FILENO);
    if (descriptor_ < 0) Fail("cannot write standard output: " + ErrorText(errno));
    stream_ = fdopen(descriptor_, "wb");
    if (stream_ == nullptr) Fail("cannot write standard output: " + ErrorText(errno));
    temporary_path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    return;
  }
  written_path_ = FollowLinks(target_path_);
  struct stat target {};
  const bool exists = stat(written_path_.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) {
    throw UsageError("output path " + Quoted(target_path_) + " is a directory");
  }
  if (exists && (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode))) {
    // Nothing can be held back from a FIFO or a device: write it directly.
    mode_ = Mode::kDirect;
    descriptor_ = open(written_path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor_ < 0) Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(errno));
    stream_ = fdopen(descriptor_, "wb");
    if (stream_ == nullptr) Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(errno));
    temporary_path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    return;
  }
  if (exists && !S_ISREG(target.st_mode)) {
    throw UsageError("output path " + Quoted(target_path_) + " is neither a file nor a device");
  }
  if (NameOf(written_path_).empty()) {
    throw UsageError("output path " + Quoted(target_path_) + " names no file");
  }
  const std::string folder = FolderOf(written_path_);
  struct stat folder_status {};
  if (stat(folder.c_str(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode)) {
    throw UsageError("cannot write " + Quoted(target_path_) + ": folder " + Quoted(folder) +
                     " does not exist");
  }
  OpenTemporary(kind, folder);
  // A replaced file keeps its permissions, and its owner and group where
  // this process may give them (otherwise they become the process's own).
  // Set-user-ID, set-group-ID and sticky bits are not carried over to new contents.
  const mode_t mode = exists ? (target.st_mode & 0777) : (0666 & ~CurrentUmask());
  if (fchmod(descriptor_, mode) != 0) {
    Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(errno));
  }
  if (exists && (target.st_uid != geteuid() || target.st_gid != getegid())) {
    if (fchown(descriptor_, target.st_uid, target.st_gid) != 0) {
      (void)!fchown(descriptor_, static_cast<uid_t>(-1),
                    target.st_gid);  // the group alone, if allowed
    }
  }
  stream_ = fdopen(descriptor_, "wb");
  if (stream_ == nullptr) Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(errno));
}

void AtomicOutputFile::OpenTemporary(TemporaryKind kind, const std::string& folder) {
#if defined(O_TMPFILE)
  if (kind == TemporaryKind::kUnnamed) {
    descriptor_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor_ >= 0) {
      mode_ = Mode::kUnnamed;
      temporary_path_ = "/proc/self/fd/" + std::to_string(descriptor_);
      return;
    }
    // Filesystems without unnamed files say so in several ways; anything
    // else (no permission, say) a named file would meet too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(errno));
    }
  }
#else
  (void)kind;
#endif
  mode_ = Mode::kNamed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = RandomSibling(folder);
    // Listed for the signal handler only once it is ours (a signal in
    // between leaves it, but never removes a file of someone else's).
    descriptor_ = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor_ >= 0) {
      slot_ = RegisterNamed(path);
      temporary_path_ = path;
      return;
    }
    if (errno != EEXIST) Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(errno));
  }
  Fail("cannot write " + Quoted(target_path_) + ": no free temporary name");
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) Discard();
}

void AtomicOutputFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  } else if (descriptor_ >= 0) {
    close(descriptor_);
  }
  stream_ = nullptr;
  descriptor_ = -1;
  if (mode_ == Mode::kNamed && !temporary_path_.empty()) {
    unlink(temporary_path_.c_str());
    temporary_path_.clear();
  }
  Unregister(slot_);
  slot_ = -1;
}

void AtomicOutputFile::Fail(const std::string& reason) {
  Discard();
  throw UsageError(reason);
}

void AtomicOutputFile::Write(const void* data, std::size_t size) {
  if (size == 0) return;
  if (stream_ == nullptr || std::fwrite(data, 1, size, stream_) != size) {
    const int error = errno;
    Fail("cannot write " +
         (mode_ == Mode::kStandardOutput ? "standard output" : Quoted(target_path_)) + ": " +
         ErrorText(error));
  }
}

// Gives the unnamed file its name: linked in directly when the target does
// not exist, otherwise linked under a short temporary name and renamed over
// the target, which replaces it in one step.
void AtomicOutputFile::LinkUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(descriptor_);
  const auto link_as = [&](const std::string& name) {
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    // No /proc: linking a descriptor itself needs a privilege, but try.
    return linkat(descriptor_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
  };
  int error = link_as(written_path_);
  if (error == 0) return;
  if (error != EEXIST) Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(error));
  const std::string folder = FolderOf(written_path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string sibling = RandomSibling(folder);
    error = link_as(sibling);
    if (error == EEXIST) continue;
    if (error != 0) Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(error));
    const int slot = RegisterNamed(sibling);
    if (std::rename(sibling.c_str(), written_path_.c_str()) != 0) {
      error = errno;
      unlink(sibling.c_str());
      Unregister(slot);
      Fail("cannot write " + Quoted(target_path_) + ": " + ErrorText(error));
    }
    Unregister(slot);
    return;
  }
  Fail("cannot write " + Quoted(target_path_) + ": no free temporary name");
}

void AtomicOutputFile::Commit() {
  if (committed_) return;
  const std::string what =
      mode_ == Mode::kStandardOutput ? "standard output" : Quoted(target_path_);
  if (stream_ == nullptr) Fail("cannot write " + what + ": the output is closed");
  if (std::fflush(stream_) != 0) Fail("cannot write " + what + ": " + ErrorText(errno));
  switch (mode_) {
    case Mode::kUnnamed:
      LinkUnnamed();
      break;
    case Mode::kNamed:
      if (std::rename(temporary_path_.c_str(), written_path_.c_str()) != 0) {
        Fail("cannot write " + what + ": " + ErrorText(errno));
      }
      Unregister(slot_);
      slot_ = -1;
      temporary_path_.clear();
      break;
    case Mode::kDirect:
    case Mode::kStandardOutput:
      break;
  }
  const bool closed = std::fclose(stream_) == 0;
  const int error = errno;
  stream_ = nullptr;
  descriptor_ = -1;
  committed_ = true;
  // The bytes are in place; a late error (a network filesystem's) still counts.
  if (!closed) throw UsageError("cannot write " + what + ": " + ErrorText(error));
}

void WriteInPieces(ByteSink& sink, const std::vector<std::uint8_t>& bytes,
                   const WorkControl& work) {
  constexpr std::size_t kPiece = std::size_t(1) << 20;
  for (std::size_t first = 0; first < bytes.size(); first += kPiece) {
    ThrowIfCancelled(work);
    sink.Write(bytes.data() + first, std::min(kPiece, bytes.size() - first));
  }
  ThrowIfCancelled(work);
}

void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         const WorkControl& work) {
  AtomicOutputFile file(path);
  WriteInPieces(file, bytes, work);
  file.Commit();
}

void RefuseToReplaceInput(const std::string& output_path, const std::string& input_path,
                          const std::string& input_role) {
  if (output_path.empty() || input_path.empty() || output_path == kStandardOutputPath) return;
  struct stat output {
  }, input{};
  if (stat(output_path.c_str(), &output) != 0 || stat(input_path.c_str(), &input) != 0) return;
  if (output.st_dev == input.st_dev && output.st_ino == input.st_ino) {
    throw UsageError("output " + Quoted(output_path) + " is " + input_role + " (" +
                     Quoted(input_path) + "); give another output path");
  }
}

}  // namespace zembra::toolkit::inline io
