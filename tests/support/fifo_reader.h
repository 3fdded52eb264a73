// Reads everything written to a FIFO, on a thread of its own, without ever
// hanging the test: both ends are opened before anything is written (the
// reading end at once, a writing end of its own so that opening never
// waits), and Finish() closes that writing end, so the read ends once the
// writer under test is done, or at once if it never opened the FIFO.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace zembra::testing {

class FifoReader {
 public:
  explicit FifoReader(const std::string& path)
      : own_end_(open(path.c_str(), O_RDWR)), read_end_(open(path.c_str(), O_RDONLY)) {
    reader_ = std::thread([this] {
      char buffer[1 << 16];
      for (ssize_t n; (n = read(read_end_, buffer, sizeof buffer)) > 0;) {
        received_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  ~FifoReader() { Finish(); }

  /// Everything written, once the writer under test has closed the FIFO.
  const std::string& Finish() {
    if (own_end_ >= 0) close(own_end_);
    own_end_ = -1;
    if (reader_.joinable()) reader_.join();
    if (read_end_ >= 0) close(read_end_);
    read_end_ = -1;
    return received_;
  }

 private:
  int own_end_;
  int read_end_;
  std::thread reader_;
  std::string received_;
};

}  // namespace zembra::testing
