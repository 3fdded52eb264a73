#include "long_work.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "toolkit/core/parallel.h"

namespace zembra::python {

namespace {

constexpr std::chrono::milliseconds kLookInterval{50};

}  // namespace

Watch::Watch(py::handle progress)
    : progress_(progress), next_look_(std::chrono::steady_clock::now() + kLookInterval) {
  control_.cancel = &cancel_;
  control_.progress = [this](double fraction) { fraction_.store(fraction); };
}

void Watch::Look() {
  if (std::chrono::steady_clock::now() < next_look_) return;
  LookNow();
}

void Watch::LookNow() {
  next_look_ = std::chrono::steady_clock::now() + kLookInterval;
  if (error_) return;
  py::gil_scoped_acquire acquire;
  try {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    const double fraction = fraction_.load();
    if (!progress_.is_none() && fraction > reported_) {
      reported_ = fraction;
      progress_(fraction);
    }
  } catch (py::error_already_set& error) {
    error_.emplace(std::move(error));
    cancel_ = true;
  }
}

void Watch::Finish(bool completed) {
  if (error_) {
    py::error_already_set error = std::move(*error_);
    error_.reset();
    throw error;
  }
  if (completed && !progress_.is_none() && reported_ < 1.0) {
    reported_ = 1.0;
    progress_(1.0);
  }
}

void RunLongWork(py::handle progress, const Work& work) {
  Watch watch(progress);
  std::exception_ptr failure;
  {
    py::gil_scoped_release release;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    const auto run = [&] {
      try {
        work(watch.Control());
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      finished.notify_all();
    };
    std::thread worker;
    try {
      worker = std::thread(run);
    } catch (const std::system_error&) {  // the thread could not be created
    } catch (const std::bad_alloc&) {     // nor its state
    }
    // Without a thread (no address space for its stack, a limit on threads)
    // the work runs here, unwatched: neither progress nor Ctrl-C is seen
    // until it ends.
    if (!worker.joinable()) run();
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, kLookInterval, [&] { return done; })) {
      lock.unlock();
      watch.LookNow();
      lock.lock();
    }
    lock.unlock();
    if (worker.joinable()) worker.join();
  }
  // A Python error comes first: it is why the work stopped (with Cancelled).
  watch.Finish(!failure);
  if (failure) std::rethrow_exception(failure);
}

void SaveAsLongWork(const std::string& path, py::handle progress, const FileWork& write) {
  toolkit::AtomicOutputFile file(path);
  RunLongWork(progress, [&](const toolkit::WorkControl& control) { write(file, control); });
  // A signal that came after the work's last look stops the save here,
  // before the file is linked in (the temporary file goes with `file`).
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  file.Commit();
  // Putting a large file in place can take the filesystem tens of
  // milliseconds; a Ctrl-C that comes meanwhile finds the file saved, and is
  // not raised as if it were not.
  if (PyErr_CheckSignals() != 0) {
    if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) throw py::error_already_set();
    PyErr_Clear();
  }
}

void RunBatch(py::handle progress, const std::function<void(Watch& watch)>& work) {
  Watch watch(progress);
  std::exception_ptr failure;
  {
    py::gil_scoped_release release;
    try {
      work(watch);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  watch.Finish(!failure);
  if (failure) std::rethrow_exception(failure);
}

void ForPieces(std::int64_t count, int threads, Watch& watch,
               const std::function<void(std::int64_t index, int worker)>& piece) {
  toolkit::ParallelFor(count, threads, [&](std::int64_t index, int worker) {
    piece(index, worker);
    if (worker == 0) watch.Look();
  });
}

}  // namespace zembra::python
