/*
 * Writes a file under a temporary name and renames it over the target once it is complete. The
 * constructor checks the path and opens the temporary file, Write appends to it, and Commit closes
 * and renames it. Until committed_ is set, the destructor removes the temporary file through
 * Discard.
 */
#include "io/atomic_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/usage_error.h"

namespace zembra::tool {

namespace {

std::string ErrorText() { return std::strerror(errno); }

mode_t CurrentUmask() {
  // umask can only be read by setting it, so the old mask is put straight back.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string target_path) : target_path_(std::move(target_path)) {
  if (target_path_.empty()) throw UsageError("output path is empty");
  struct stat target_status {};
  if (stat(target_path_.c_str(), &target_status) == 0 && S_ISDIR(target_status.st_mode)) {
    throw UsageError("output path " + target_path_ + " is a directory");
  }
  const std::size_t slash = target_path_.rfind('/');
  // The folder keeps its slash, so "/a.stl" gives "/". For "out/robot.stl" the temporary name is
  // "out/.robot.stl.tmp-" and six characters that mkstemp fills in. It has to be in the target's
  // folder because rename does not work across file systems.
  const std::string folder = slash == std::string::npos ? "." : target_path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_path_ : target_path_.substr(slash + 1);
  if (name.empty()) throw UsageError("output path " + target_path_ + " names no file");
  struct stat folder_status {};
  if (stat(folder.c_str(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode)) {
    throw UsageError("cannot write " + target_path_ + ": folder " + folder + " does not exist");
  }
  std::string pattern = (slash == std::string::npos ? "" : folder) + "." + name + ".tmp-XXXXXX";
  // mkstemp writes the final name into its argument, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int descriptor = mkstemp(buffer.data());
  if (descriptor < 0) throw UsageError("cannot write " + target_path_ + ": " + ErrorText());
  temporary_path_ = buffer.data();
  // mkstemp makes the file private; give it the mode a plain create would.
  fchmod(descriptor, 0666 & ~CurrentUmask());
  stream_ = fdopen(descriptor, "wb");
  // The destructor does not run when a constructor throws, so the descriptor and the file are
  // cleaned up here.
  if (stream_ == nullptr) {
    close(descriptor);
    unlink(temporary_path_.c_str());
    throw UsageError("cannot write " + target_path_ + ": " + ErrorText());
  }
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) Discard();
}

void AtomicOutputFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_path_.empty()) unlink(temporary_path_.c_str());
}

void AtomicOutputFile::Write(const void* data, std::size_t size) {
  if (size == 0) return;
  // After Commit the stream is null, so a later write of any bytes throws. Because stdio buffers,
  // a full disk may show up only in Commit.
  if (stream_ == nullptr || std::fwrite(data, 1, size, stream_) != size) {
    throw UsageError("cannot write " + target_path_ + ": " + ErrorText());
  }
}

void AtomicOutputFile::Commit() {
  if (committed_) return;
  if (stream_ != nullptr) {
    const bool flushed = std::fflush(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    // The stream is gone even if fclose failed; clearing the pointer keeps Discard from closing it
    // twice.
    stream_ = nullptr;
    if (!flushed || !closed) {
      const std::string reason = ErrorText();
      Discard();
      throw UsageError("cannot write " + target_path_ + ": " + reason);
    }
  }
  if (std::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
    // Saved first, since the calls in Discard may change errno.
    const std::string reason = ErrorText();
    Discard();
    throw UsageError("cannot write " + target_path_ + ": " + reason);
  }
  committed_ = true;
}

}  // namespace zembra::tool
