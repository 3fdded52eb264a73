// Where the writers put their bytes: a file (AtomicOutputFile) or memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zembra::toolkit::inline io {

/// Takes bytes in order; Write throws UsageError when they cannot be kept.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Appends `size` bytes.
  virtual void Write(const void* data, std::size_t size) = 0;
};

/// Bytes kept in memory.
class MemorySink final : public ByteSink {
 public:
  void Write(const void* data, std::size_t size) override {
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + size);
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace zembra::toolkit::inline io
