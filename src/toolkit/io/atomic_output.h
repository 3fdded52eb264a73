// An output file that appears whole or not at all, whatever ends the
// process. On Linux the bytes go to an unnamed file in the target's folder
// (O_TMPFILE), which gets its name only when Commit() links it in: nothing
// is left behind by an error, a crash or even SIGKILL, and an existing
// target is untouched until then. Where the filesystem refuses unnamed
// files, a named temporary file beside the target is used instead, removed
// on errors and on the signals that would end the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) while they keep their default action.
//
// What the target is decides how it is written:
//   - a new path or a regular file: as above; a replaced file keeps its
//     permission bits, and its owner and group where the process may set them;
//   - a symbolic link: the file it finally points to, the link itself kept;
//   - a FIFO or a device: written directly, with no temporary file;
//   - "-": standard output, directly;
//   - a directory, or a path whose folder does not exist: UsageError.
//
// Open it before the long work starts, so that an unwritable path is
// reported at once. Write through Write() or Stream(); then call Commit().
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/io/byte_sink.h"

namespace zembra::toolkit::inline io {

/// How an output to a regular file is kept apart until it is complete.
enum class TemporaryKind {
  kUnnamed,  ///< an unnamed file where the filesystem allows it, else a named one
  kNamed,    ///< always a named temporary file beside the target
};

/// The path that names standard output.
inline constexpr const char* kStandardOutputPath = "-";

/// A file written apart and put in place whole on success.
class AtomicOutputFile final : public ByteSink {
 public:
  /// Opens the output for `target_path` (see above); throws UsageError when
  /// it cannot be written.
  explicit AtomicOutputFile(std::string target_path, TemporaryKind kind = TemporaryKind::kUnnamed);
  /// Removes the temporary file unless Commit() succeeded.
  ~AtomicOutputFile() override;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  /// Appends `size` bytes; throws UsageError on a write error (a full disk,
  /// a file size limit, say).
  void Write(const void* data, std::size_t size) override;
  /// The open stream being written, for writers that take a FILE*.
  std::FILE* Stream() { return stream_; }
  /// A path naming the file being written, for writers that open files by
  /// name (an unnamed file's /proc/self/fd entry).
  const std::string& TemporaryPath() const { return temporary_path_; }
  /// The final path, as given.
  const std::string& TargetPath() const { return target_path_; }
  /// True when writing goes straight to the target (standard output, a FIFO,
  /// a device), so that nothing can be held back on failure.
  bool WritesDirectly() const { return mode_ != Mode::kUnnamed && mode_ != Mode::kNamed; }

  /// Flushes and closes the output and puts the file in place; throws
  /// UsageError when any of that fails (the temporary file is then removed
  /// and an existing target left as it was).
  void Commit();

 private:
  enum class Mode { kUnnamed, kNamed, kDirect, kStandardOutput };

  void OpenTemporary(TemporaryKind kind, const std::string& folder);
  void LinkUnnamed();
  void Discard();
  [[noreturn]] void Fail(const std::string& reason);

  std::string target_path_;   // as given, for messages
  std::string written_path_;  // where the file ends up (a symbolic link followed)
  std::string temporary_path_;
  Mode mode_ = Mode::kUnnamed;
  std::FILE* stream_ = nullptr;
  int descriptor_ = -1;
  int slot_ = -1;  // the named temporary's entry in the signal handler's list
  bool committed_ = false;
};

/// Writes `bytes` to `sink` a megabyte at a time, looking at the
/// cancellation flag before each piece and after the last (Cancelled), so
/// that a file being written is committed only when no cancellation came.
void WriteInPieces(ByteSink& sink, const std::vector<std::uint8_t>& bytes, const WorkControl& work);

/// Writes `bytes` to `path` whole or not at all; throws UsageError as
/// AtomicOutputFile does, and Cancelled as WriteInPieces (leaving whatever
/// was at `path` untouched).
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         const WorkControl& work = {});

/// Throws UsageError when `output_path` names the same existing file as
/// `input_path` (through links too), which the output would replace;
/// `input_role` says what the input is, for the message ("the library it
/// loads", say).
void RefuseToReplaceInput(const std::string& output_path, const std::string& input_path,
                          const std::string& input_role);

}  // namespace zembra::toolkit::inline io
