// Reading a candle file: one forward pass of large read(2) blocks through the
// scanner, so memory stays at a few blocks plus one record whatever the file
// size. The blocks are read a little ahead, on the second core.
#include "merge/candle_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "merge/candle_scanner.h"
#include "merge/read_ahead.h"

namespace talvorin {

namespace {

// Closes the file descriptor when the pass ends, however it ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  auto operator=(const FileDescriptor&) -> FileDescriptor& = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] auto get() const -> int { return fd_; }

 private:
  int fd_;
};

// "<path>: <what>: <the system's description of errno>".
auto system_error(const std::string& path, const char* what) -> MergeError {
  return MergeError{path + ": " + what + ": " + std::system_category().message(errno)};
}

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
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return system_error(path, "cannot open");
  ReadAhead blocks(file.get());  // declared after the file, so stopped before it is closed
  CandleScanner scanner(path, sink);
  while (true) {
    const ReadAhead::Block block = blocks.next();
    if (block.error != 0) {
      errno = block.error;
      return system_error(path, "cannot read");
    }
    if (block.bytes.empty()) return scanner.finish();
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
