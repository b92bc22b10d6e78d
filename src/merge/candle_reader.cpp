// Reading a candle file: one forward pass of large read(2) blocks through the
// scanner, so memory stays at a few blocks plus one record whatever the file
// size. The blocks of a regular file are read a little ahead, on the second
// core.
#include "merge/candle_reader.h"

#include <cerrno>

#include "io/input_file.h"
#include "io/read_ahead.h"
#include "merge/candle_layout.h"
#include "merge/candle_scanner.h"

namespace talvorin {

namespace {

// Collects the rows as owned copies.
class RowCollector final : public CandleSink {
 public:
  explicit RowCollector(std::vector<CandleRow>& rows) : rows_(rows) {}
  void on_row(const CandleRecordView& record) override {
    rows_.push_back(CandleRow{record.datetime, {record.fields.begin(), record.fields.end()}});
  }

 private:
  std::vector<CandleRow>& rows_;
};

}  // namespace

auto read_candle_file(const std::string& path, CandleSink& sink) -> std::optional<MergeError> {
  InputFile file;
  if (auto error = file.open(path, false)) return error;
  std::uint64_t bytes_read = 0;
  return read_candle_file(path, file, sink, bytes_read, InputLayout{});
}

auto read_candle_file(const std::string& path, const InputFile& file, CandleSink& sink,
                      std::uint64_t& bytes_read, const InputLayout& layout)
    -> std::optional<MergeError> {
  // Declared after the file, so stopped before it is closed.
  const std::size_t block_size = file.block_size_for(ReadAhead::kBlockSize);
  ReadAhead blocks(file.fd(), block_size, file.worth_reading_ahead(block_size));
  CandleScanner scanner(path, sink, layout);
  while (true) {
    const ReadAhead::Block block = blocks.next();
    if (block.error != 0) {
      errno = block.error;
      return system_error(path, "cannot read");
    }
    if (block.bytes.empty()) return scanner.finish();
    bytes_read += block.bytes.size();
    if (auto error = scanner.feed(block.bytes)) return error;
  }
}

auto read_candle_file(const std::string& path) -> CandleFile {
  CandleFile file;
  RowCollector collector(file.rows);
  file.error = read_candle_file(path, collector);
  if (file.error) file.rows.clear();
  return file;
}

}  // namespace talvorin
