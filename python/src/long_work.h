// Work called from Python runs with the GIL released while a Watch, on the
// calling thread, wakes every 50 ms: it takes the GIL briefly, hands the
// latest progress to the caller's Python callback and checks for signals.
// Ctrl-C (a KeyboardInterrupt from the signal check) or an exception raised
// by the callback sets the work's cancel flag; the work stops between two
// small pieces with Cancelled, and the Python exception is raised once it
// has stopped. Nothing is written by work that did not finish.
//
// Two shapes of work: the toolkit's long work (meshes, pictures, default
// boxes, encoding), which runs on a thread of its own while the calling
// thread watches (RunLongWork; SaveAsLongWork for files), and batches of
// points (values, grids), which the calling thread shares out to the
// toolkit's parallel loop and takes part in, looking between its own pieces
// (RunBatch with ForPieces).
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <string>

#include "toolkit/core/work.h"
#include "toolkit/io/atomic_output.h"

namespace zembra::python {

namespace py = pybind11;

/// Follows work for the Python thread that started it.
class Watch {
 public:
  /// `progress` is None or a callable taking the fraction done, in [0, 1];
  /// it is called on the calling thread with the GIL held.
  explicit Watch(py::handle progress);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  /// What to hand the toolkit: the cancel flag and a progress sink.
  const toolkit::WorkControl& Control() const { return control_; }
  /// On the calling thread with the GIL released: once every 50 ms, takes
  /// the GIL, checks for signals and reports progress.
  void Look();
  /// Ditto, now.
  void LookNow();
  /// With the GIL held, after the work has stopped: raises the Python error
  /// that cancelled it, else reports the end (1.0) to the callback when the
  /// work `completed`.
  void Finish(bool completed);

 private:
  py::handle progress_;
  toolkit::WorkControl control_;
  std::atomic<bool> cancel_{false};
  std::atomic<double> fraction_{0.0};
  double reported_ = -1.0;
  std::chrono::steady_clock::time_point next_look_;
  std::optional<py::error_already_set> error_;
};

/// What long work does, given the control to pass on to the toolkit.
using Work = std::function<void(const toolkit::WorkControl& control)>;

/// Runs `work` on a thread of its own while the calling thread watches it
/// (on the calling thread, unwatched, when no thread can be started), then
/// raises what stopped it (a Python error, or the work's own exception).
void RunLongWork(py::handle progress, const Work& work);

/// What writes a file's bytes, given the control to pass on to the toolkit.
using FileWork =
    std::function<void(toolkit::AtomicOutputFile& file, const toolkit::WorkControl& control)>;

/// Writes the file at `path` as long work: opens it (an unwritable path
/// fails at once), runs write(file, control) as RunLongWork does (progress
/// to `progress`, None or a callable), and puts
/// the file in place only when no signal is waiting once the bytes are all
/// written, on the calling thread with the GIL held. A KeyboardInterrupt
/// thus always leaves whatever was at `path` as it was; one that comes while
/// the file is being put in place is dropped, the file being saved.
void SaveAsLongWork(const std::string& path, py::handle progress, const FileWork& write);

/// Runs work(watch) on the calling thread with the GIL released (for
/// batches that share themselves out with ForPieces), then raises what
/// stopped it, as RunLongWork does.
void RunBatch(py::handle progress, const std::function<void(Watch& watch)>& work);

/// Runs piece(index, worker) for every index in [0, count) on up to
/// `threads` threads (worker in [0, threads)), the calling thread among
/// them as worker 0, which calls watch.Look() between its pieces: the
/// toolkit's ParallelFor. The GIL must be released. Stops handing out pieces after an
/// exception and rethrows the first once every thread has stopped.
void ForPieces(std::int64_t count, int threads, Watch& watch,
               const std::function<void(std::int64_t index, int worker)>& piece);

}  // namespace zembra::python
