// The reader alone, on candle text in memory (no file I/O): the whole scanner
// (UTF-8, splitter, row acceptance, timestamps) with its fixed-form fast path
// and without (the general way alone), and its first two stages by
// themselves, so a slowdown shows which stage it comes from. Rows per second.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "merge/candle_scanner.h"
#include "merge/record_splitter.h"
#include "merge/utf8.h"
#include "support/candle_text.h"

namespace {

constexpr std::size_t kRows = 200'000;
constexpr std::size_t kBlock = std::size_t(1) << 20;

const std::string& text() {
  static const std::string t = talvorin::bench::candle_text(kRows);
  return t;
}

class CountingSink final : public talvorin::CandleSink {
 public:
  void on_row(const talvorin::CandleRecordView& record) override {
    ++rows;
    keys += record.datetime.key();
  }
  std::size_t rows = 0;
  std::uint64_t keys = 0;
};

// Argument 1: the fixed-form fast path; 0: every line the general way.
void BM_scan(benchmark::State& state) {
  for (auto _ : state) {
    CountingSink sink;
    talvorin::CandleScanner scanner("bench.csv", sink);
    scanner.set_fixed_form_lines(state.range(0) != 0);
    for (std::size_t at = 0; at < text().size(); at += kBlock) {
      if (scanner.feed(std::string_view(text()).substr(at, kBlock)))
        state.SkipWithError("read failed");
    }
    if (scanner.finish()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sink.keys);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * kRows));
  state.SetBytesProcessed(std::int64_t(state.iterations() * text().size()));
}
BENCHMARK(BM_scan)->Arg(1)->Arg(0);

void BM_split(benchmark::State& state) {
  for (auto _ : state) {
    talvorin::RecordSplitter splitter(128 * 1024);
    std::size_t fields = 0;
    std::string_view rest = text();
    while (splitter.split(rest) == talvorin::SplitStatus::record)
      fields += splitter.fields().size();
    benchmark::DoNotOptimize(fields);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * kRows));
  state.SetBytesProcessed(std::int64_t(state.iterations() * text().size()));
}
BENCHMARK(BM_split);

void BM_utf8(benchmark::State& state) {
  for (auto _ : state) {
    talvorin::Utf8Validator utf8;
    benchmark::DoNotOptimize(utf8.feed(text()));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * kRows));
  state.SetBytesProcessed(std::int64_t(state.iterations() * text().size()));
}
BENCHMARK(BM_utf8);

}  // namespace

BENCHMARK_MAIN();
