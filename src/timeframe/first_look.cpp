// See first_look.h.
#include "timeframe/first_look.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/merge_engine.h"
#include "io/input_file.h"
#include "merge/candle_scanner.h"
#include "timeframe/input_steps.h"

namespace talvorin::timeframe {

namespace {

// Keeps the keys of the rows accepted, up to FirstLook::kRows.
class KeySink final : public CandleSink {
 public:
  void on_row(const CandleRecordView& record) override { add(record.datetime.key()); }
  [[nodiscard]] auto takes_fixed_form_rows() const -> bool override { return true; }
  // Rows of this form come in batches instead of through on_row; both ways end in add, so the keys
  // stay in the order they were reported.
  void on_fixed_form_rows(std::span<const FixedFormRow> rows,
                          std::uint64_t /*first_line*/) override {
    for (const FixedFormRow& row : rows) add(row.key);
  }
  [[nodiscard]] auto full() const -> bool { return keys.size() >= FirstLook::kRows; }

  std::vector<std::uint64_t> keys;

 private:
  void add(std::uint64_t key) {
    // The limit is enforced here too, because the read loop checks it only between blocks and one
    // block can bring more rows than there is room for.
    if (!full()) keys.push_back(key);
  }
};

}  // namespace

auto first_look(const std::string& path, const InputLayout& layout,
                const report::MarketCalendar& calendar) -> FirstLook {
  FirstLook look;
  // What cannot be read twice is not looked at.
  look.seen = FirstLook::Seen::once_only;
  if (path == "-") return look;
  InputFile file;
  // open returns an error, so a true result means failure.
  if (file.open(path, true)) {
    look.seen = FirstLook::Seen::not_opened;
    return look;
  }
  if (!file.regular()) return look;
  look.seen = FirstLook::Seen::looked;
  KeySink sink;
  CandleScanner scanner(path, sink, layout);
  std::vector<char> block(std::size_t{64} << 10);
  bool ended = false;
  // The byte limit is tested before each read: 64 full blocks of 65536 bytes reach the 4 MiB, and
  // short reads can pass it by less than one block. An interrupted read is repeated without
  // counting.
  for (std::size_t read = 0; !sink.full() && read < FirstLook::kBytes;) {
    const ssize_t got = ::read(file.fd(), block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      break;
    }
    read += std::size_t(got);
    // A fault ends the look: the rows before it tell what they can.
    if (scanner.feed({block.data(), std::size_t(got)})) break;
  }
  // Only at the end of the input: after a stop at a limit, the last block may have been cut in the
  // middle of a line.
  if (ended) std::ignore = scanner.finish();
  FirstKeys first;
  first.inputs.push_back(std::move(sink.keys));
  // One input went in, so one step comes out. It stays 0 unless the step occurs at least 8 times,
  // which takes 9 rows or more.
  look.step = steps_of_first_keys(first, calendar).front();
  return look;
}

}  // namespace talvorin::timeframe
