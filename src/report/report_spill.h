// Where the reports keep what grows with a merge's gaps and skipped records
// rather than with its inputs: chunks of bytes in one unnamed temporary file
// in TMPDIR (or /tmp), read back in order when the reports are written. Only
// the chunk being filled stays in memory. Where the file cannot be made or
// written, chunks stay in memory, as they did before there was a file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace talvorin::report {

// The process's one file: appended to from any thread.
class SpillStore {
 public:
  static auto shared() -> SpillStore&;

  // Stores `bytes`; their offset, or nothing when they cannot be written.
  auto put(std::string_view bytes) -> std::optional<std::uint64_t>;
  // Reads `size` bytes stored at `offset`; false when the file fails.
  auto get(std::uint64_t offset, char* into, std::size_t size) -> bool;
  // Whether any read failed: a report made since then is incomplete.
  [[nodiscard]] auto read_failed() const -> bool;

  SpillStore() = default;
  ~SpillStore();
  SpillStore(const SpillStore&) = delete;
  auto operator=(const SpillStore&) -> SpillStore& = delete;

 private:
  auto create() -> bool;

  std::mutex mutex_;
  int fd_ = -1;
  bool unusable_ = false;  // the file could not be made: chunks stay in memory
  std::uint64_t end_ = 0;
  std::atomic<bool> read_failed_ = false;
};

// Chunks of at most this many bytes (unless one record is larger); tests
// lower it to have small reports go through the file, or raise it to keep
// everything in memory.
auto spill_chunk_bytes() -> std::size_t&;

// Bytes appended as records that never straddle two chunks.
class SpilledBytes {
 public:
  void append(std::string_view record);
  void clear();
  [[nodiscard]] auto empty() const -> bool { return chunks_.empty() && tail_.empty(); }

  // The chunks in order, one at a time.
  class Reader {
   public:
    explicit Reader(const SpilledBytes& bytes) : bytes_(bytes) {}
    // The next chunk's bytes, valid until the next call; nothing at the end
    // or when the file fails.
    auto next() -> std::optional<std::string_view>;

   private:
    const SpilledBytes& bytes_;
    std::size_t chunk_ = 0;
    bool tail_done_ = false;
    std::string buffer_;
  };

 private:
  struct Chunk {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    std::string held;  // when it could not be stored
    bool stored = false;
  };
  void store_tail();

  std::vector<Chunk> chunks_;
  std::string tail_;
};

// Fixed-size records of a trivially copyable type, in the order appended.
template <typename T>
class SpilledRecords {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  void append(const T& record) {
    bytes_.append({reinterpret_cast<const char*>(&record), sizeof record});
  }
  void clear() { bytes_.clear(); }
  [[nodiscard]] auto empty() const -> bool { return bytes_.empty(); }

  // The records one at a time.
  class Reader {
   public:
    explicit Reader(const SpilledRecords& records) : reader_(records.bytes_) {}
    auto next() -> std::optional<T> {
      while (at_ + sizeof(T) > chunk_.size()) {
        const auto chunk = reader_.next();
        if (!chunk) return std::nullopt;
        chunk_ = *chunk;
        at_ = 0;
      }
      T record;
      std::memcpy(&record, chunk_.data() + at_, sizeof record);
      at_ += sizeof(T);
      return record;
    }

   private:
    SpilledBytes::Reader reader_;
    std::string_view chunk_;
    std::size_t at_ = 0;
  };

 private:
  SpilledBytes bytes_;
};

}  // namespace talvorin::report
