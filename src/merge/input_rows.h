// One input of a merge read as the merge goes: a block at a time through the
// scanner, its accepted rows held only until the merge has taken them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merge/candle_reader.h"
#include "merge/candle_scanner.h"
#include "merge/input_file.h"
#include "merge/merge_audit.h"
#include "merge/merge_error.h"
#include "merge/merge_row.h"
#include "merge/read_ahead.h"

namespace talvorin {

// Told how many bytes of input have been consumed, for progress.
class ReadMeter {
 public:
  virtual ~ReadMeter() = default;
  virtual void on_bytes(std::uint64_t bytes) = 0;
};

struct InputRowsSettings {
  std::size_t block_size = ReadAhead::kBlockSize;
  bool read_ahead = true;  // on a helper thread, for a regular file
  bool keep_rows = true;  // false: only check the input
  bool stop_out_of_order = true;  // stop at the first row earlier than the one before
  MergeAudit* audit = nullptr;  // told of skipped records and the input's end
  ReadMeter* meter = nullptr;
  bool* stop = nullptr;  // set when the input fails or turns out of order
};

class InputRows final : public RowCursor, private CandleSink {
 public:
  enum class State { reading, ended, failed, out_of_order };

  InputRows(const std::string& path, std::size_t input, const InputRowsSettings& settings);
  ~InputRows() override;
  InputRows(const InputRows&) = delete;
  auto operator=(const InputRows&) -> InputRows& = delete;

  // Opens the input; on failure the state is `failed`.
  void open(bool dash_is_stdin);

  auto advance() -> bool override;
  // Reads on to the end, the failure or (when asked to stop there) the first
  // row out of order, keeping nothing.
  void run_to_end();

  [[nodiscard]] auto state() const -> State { return state_; }
  [[nodiscard]] auto error() const -> const std::optional<MergeError>& { return error_; }
  [[nodiscard]] auto input() const -> std::size_t { return input_; }

 private:
  struct Entry {
    std::uint64_t key;
    std::uint64_t line;
    std::size_t offset;  // in text_
    std::size_t size;  // line end included
  };

  void on_row(const CandleRecordView& record) override;
  void on_skipped(const SkippedRecord& record) override;
  void fill();
  void read_block();
  void read_one_block();
  void fail(MergeError error);
  void halt(State state);

  const std::string& path_;
  std::size_t input_;
  InputRowsSettings settings_;
  InputFile file_;
  std::unique_ptr<ReadAhead> blocks_;  // stopped before the file closes
  std::optional<CandleScanner> scanner_;
  State state_ = State::reading;
  std::optional<MergeError> error_;
  std::uint64_t last_key_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::string text_;  // the held rows' bytes
  std::vector<Entry> rows_;  // the held rows
  std::size_t next_ = 0;  // the next held row to hand out
};

}  // namespace talvorin
