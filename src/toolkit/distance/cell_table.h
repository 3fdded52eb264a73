// A hash table from cell keys to what is known about the cells: open
// addressing with linear probing, since a search looks cells up far more
// often than it adds them, and a worker clears it between groups of points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zembra::toolkit::distance {

/// Values by 64-bit key. Pointers stay valid until the next FindOrAdd.
template <class Value>
class CellTable {
 public:
  /// The entry for `key`, and true when it was added just now (its value
  /// default-constructed).
  std::pair<Value*, bool> FindOrAdd(std::uint64_t key) {
    if (2 * (size_ + 1) > keys_.size()) Grow();
    const std::uint64_t stored = key + 1;  // 0 marks an empty slot
    std::size_t at = Slot(stored);
    while (keys_[at] != 0) {
      if (keys_[at] == stored) return {&values_[at], false};
      at = (at + 1) & (keys_.size() - 1);
    }
    keys_[at] = stored;
    values_[at] = Value{};
    ++size_;
    return {&values_[at], true};
  }

  std::size_t size() const { return size_; }
  void clear() {
    keys_.assign(keys_.size(), 0);
    size_ = 0;
  }

 private:
  std::size_t Slot(std::uint64_t stored) const {
    // Fibonacci hashing spreads the packed indices over the table.
    return static_cast<std::size_t>((stored * 0x9e3779b97f4a7c15ull) >> 20) & (keys_.size() - 1);
  }

  void Grow() {
    std::vector<std::uint64_t> keys = std::move(keys_);
    std::vector<Value> values = std::move(values_);
    const std::size_t capacity = keys.empty() ? 1024 : 2 * keys.size();
    keys_.assign(capacity, 0);
    values_.assign(capacity, Value{});
    size_ = 0;
    for (std::size_t n = 0; n < keys.size(); ++n) {
      if (keys[n] == 0) continue;
      std::size_t at = Slot(keys[n]);
      while (keys_[at] != 0) at = (at + 1) & (keys_.size() - 1);
      keys_[at] = keys[n];
      values_[at] = std::move(values[n]);
      ++size_;
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<Value> values_;
  std::size_t size_ = 0;
};

}  // namespace zembra::toolkit::distance
