// An output file that appears whole or not at all: bytes go to a temporary
// file beside the target, which Commit() renames over the target. If Commit()
// is never reached (an error, an exception), the temporary file is removed and
// an existing target is left untouched.
//
// Open it before the long work starts, so that an unwritable path is reported
// at once. Write through Write() or Stream(), or let a library write to
// TemporaryPath() by name; then call Commit().
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zembra::tool {

/// A file written under a temporary name and renamed into place on success.
class AtomicOutputFile {
 public:
  /// Creates the temporary file beside `target_path`; throws UsageError when
  /// the target is a directory, its folder does not exist or is not writable.
  explicit AtomicOutputFile(std::string target_path);
  /// Removes the temporary file unless Commit() succeeded.
  ~AtomicOutputFile();
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  /// Appends `size` bytes; throws UsageError on a write error (a full disk, say).
  void Write(const void* data, std::size_t size);
  /// The open stream of the temporary file, for writers that take a FILE*.
  std::FILE* Stream() { return stream_; }
  /// The temporary file's path, for writers that open files by name (close
  /// Stream() is not needed: they may reopen and truncate it).
  const std::string& TemporaryPath() const { return temporary_path_; }
  /// The final path.
  const std::string& TargetPath() const { return target_path_; }

  /// Flushes, closes and renames the temporary file over the target; throws
  /// UsageError when any of that fails (the temporary file is then removed).
  void Commit();

 private:
  void Discard();

  std::string target_path_;
  std::string temporary_path_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

}  // namespace zembra::tool
