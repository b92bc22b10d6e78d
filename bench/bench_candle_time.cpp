// The timestamp parser on the forms files hold: the plain ASCII form (the fast
// path), a loose ASCII form (no leading zeros, spaces around the time) and a
// year in Arabic-Indic digits (both through the general path). Rows per second.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "merge/candle_time.h"

namespace {

struct Form {
  std::string_view date;
  std::string_view time;
};

void run(benchmark::State& state, const std::vector<Form>& forms) {
  std::uint64_t keys = 0;
  for (auto _ : state) {
    for (const Form& form : forms) {
      const auto t = talvorin::parse_candle_time(form.date, form.time);
      keys += t ? t->key() : 1;
    }
  }
  benchmark::DoNotOptimize(keys);
  state.SetItemsProcessed(std::int64_t(state.iterations() * forms.size()));
}

void BM_plain(benchmark::State& state) {
  run(state, {{"2010.01.05", "00:00"},
              {"2010.12.31", "23:59"},
              {"2012.02.29", "12:30"},
              {"2010.06.15", "07:45"}});
}
BENCHMARK(BM_plain);

void BM_loose(benchmark::State& state) {
  run(state, {{"2010.1.5", " 0:00 "},
              {"2010.12.31", " 23:59 "},
              {" 2012.2.29", "12:30"},
              {"2010.6. 5", "7:45"}});
}
BENCHMARK(BM_loose);

void BM_unicode_year(benchmark::State& state) {
  run(state,
      {{"\u0662\u0660\u0661\u0660.01.05", "00:00"}, {"\uFF12\uFF10\uFF11\uFF10.12.31", "23:59"}});
}
BENCHMARK(BM_unicode_year);

}  // namespace

BENCHMARK_MAIN();
