// Reading candle files: one pass over a file through the scanner, into a
// sink of records (candle_record.h) or into owned rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/merge_error.h"
#include "merge/candle_record.h"
#include "merge/candle_time.h"

namespace talvorin {

// Reads one file in a single forward pass and hands each accepted record to
// `sink`. Returns the failure, if any; rows handed over before a failure are
// the caller's to discard.
auto read_candle_file(const std::string& path, CandleSink& sink) -> std::optional<MergeError>;

class InputFile;
struct InputLayout;
// The same for an input already open, named `path` in messages, read in
// `layout`; `bytes_read` counts the bytes taken from it.
auto read_candle_file(const std::string& path, const InputFile& file, CandleSink& sink,
                      std::uint64_t& bytes_read, const InputLayout& layout)
    -> std::optional<MergeError>;

// An accepted record that owns its fields.
struct CandleRow {
  CandleTime datetime;
  std::vector<std::string> row;
};

// The plain form: every accepted row of a file, or the failure.
struct CandleFile {
  std::vector<CandleRow> rows;
  std::optional<MergeError> error;
};
auto read_candle_file(const std::string& path) -> CandleFile;

}  // namespace talvorin
