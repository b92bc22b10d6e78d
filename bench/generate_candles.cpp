// generate_candles: writes realistic 1-minute candle files for benchmarks and
// tests, deterministic by seed.
//
// The market trades 24 hours a day, Monday to Friday. One random walk of
// prices (5 decimals) and integer volumes covers the whole period; file k
// holds a window of `rows` consecutive trading minutes starting at
// k * rows * (1 - overlap), so neighbouring files overlap and agree on the
// candles they share, as exports of one symbol from one source do.
//
//   generate_candles --out DIR [--files N] [--rows R] [--overlap F] [--seed S]
//                    [--lf] [--bom] [--header] [--mixed] [--general] [--conflicting]
//                    [--volumes-differ]
//
// --mixed writes every second file in a looser form (no leading zeros in the
// date and hour, spaces around the time), so readers meet more than one form.
// --general writes rows that a reader cannot take as fixed-form lines: CR line ends
// alone, every fourth row's volume in double quotes and every fourth row's
// year (another one) in Arabic-Indic digits.
// --conflicting moves the prices of the rows a file shares with the file
// before it up by one unit (0.00001) per file number, as a second source
// would quote them: every duplicate then conflicts with the row kept.
// --volumes-differ adds the file number to the volume of the rows a file
// shares with the file before it, prices unchanged, as two sources of one
// instrument count their own volume: every duplicate then differs in volume.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "report/minute_time.h"

namespace {

struct Options {
  std::string out;
  int files = 18;
  std::int64_t rows = 1'000'000;
  double overlap = 0.5;
  std::uint64_t seed = 1;
  bool lf = false;
  bool bom = false;
  bool header = false;
  bool mixed = false;
  bool general = false;
  bool conflicting = false;
  bool volumes_differ = false;
};

// splitmix64: small, fast and good enough for synthetic prices.
struct Random {
  std::uint64_t state;
  auto next() -> std::uint64_t {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  auto below(std::uint64_t n) -> std::int64_t { return static_cast<std::int64_t>(next() % n); }
};

struct Candle {
  std::int32_t open, high, low, close;  // in units of 0.00001
  std::int32_t volume;
};

// 2004-01-05, a Monday, as days since 1970-01-01.
constexpr std::int64_t kFirstDay = 12422;

void put_digits(std::string& out, std::int64_t value, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// The year in Arabic-Indic digits (U+0660 to U+0669).
void put_arabic_indic(std::string& out, std::int64_t value) {
  std::string ascii;
  put_digits(ascii, value, 4);
  for (const char c : ascii) {
    out.push_back('\xD9');
    out.push_back(static_cast<char>(0xA0 + (c - '0')));
  }
}

void put_price(std::string& out, std::int32_t units) {
  put_digits(out, units / 100000, 1);
  out.push_back('.');
  put_digits(out, units % 100000, 5);
}

auto make_walk(std::int64_t minutes, std::uint64_t seed) -> std::vector<Candle> {
  std::vector<Candle> walk(static_cast<std::size_t>(minutes));
  Random rng{seed};
  std::int32_t price = 110000;
  for (auto& c : walk) {
    c.open = price;
    price = std::max<std::int32_t>(price + static_cast<std::int32_t>(rng.below(41)) - 20, 1000);
    c.close = price;
    c.high = std::max(c.open, c.close) + static_cast<std::int32_t>(rng.below(12));
    c.low = std::max<std::int32_t>(
        std::min(c.open, c.close) - static_cast<std::int32_t>(rng.below(12)), 1);
    c.volume = static_cast<std::int32_t>(rng.below(5000)) + 1;
  }
  return walk;
}

auto write_file(const Options& o, int index, std::int64_t first, std::int64_t shared_until,
                const std::vector<Candle>& walk) -> bool {
  char name[64];
  std::snprintf(name, sizeof name, "/candles_%02d.csv", index);
  const std::string path = o.out + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "generate_candles: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const std::string_view eol = o.general ? "\r" : o.lf ? "\n" : "\r\n";
  const bool loose = o.mixed && index % 2 == 1;
  std::string buf;
  buf.reserve(1 << 20);
  if (o.bom) buf += "\xEF\xBB\xBF";
  if (o.header) (buf += "Date,Time,Open,High,Low,Close,Volume") += eol;
  bool ok = true;
  for (std::int64_t m = first; m < first + o.rows; ++m) {
    const std::int64_t trading_day = m / 1440;
    const talvorin::CandleTime d = talvorin::report::from_minutes(
        (kFirstDay + trading_day / 5 * 7 + trading_day % 5) * talvorin::report::kMinutesPerDay);
    const int minute_of_day = static_cast<int>(m % 1440);
    Candle c = walk[static_cast<std::size_t>(m)];
    if (o.conflicting && m < shared_until) {
      for (std::int32_t* price : {&c.open, &c.high, &c.low, &c.close}) *price += index;
    }
    if (o.volumes_differ && m < shared_until) c.volume += index;
    if (o.general && m % 4 == 2) {
      put_arabic_indic(buf, d.year);
    } else {
      put_digits(buf, d.year, 4);
    }
    buf.push_back('.');
    put_digits(buf, d.month, loose ? 1 : 2);
    buf.push_back('.');
    put_digits(buf, d.day, loose ? 1 : 2);
    buf += loose ? ", " : ",";
    put_digits(buf, minute_of_day / 60, loose ? 1 : 2);
    buf.push_back(':');
    put_digits(buf, minute_of_day % 60, 2);
    buf += loose ? " ," : ",";
    put_price(buf, c.open);
    buf.push_back(',');
    put_price(buf, c.high);
    buf.push_back(',');
    put_price(buf, c.low);
    buf.push_back(',');
    put_price(buf, c.close);
    buf.push_back(',');
    const bool quoted = o.general && m % 4 == 0;
    if (quoted) buf.push_back('"');
    put_digits(buf, c.volume, 1);
    if (quoted) buf.push_back('"');
    buf += eol;
    if (buf.size() > (1 << 20) - 128) {
      ok = ok && std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
      buf.clear();
    }
  }
  ok = ok && std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) std::fprintf(stderr, "generate_candles: %s: write failed\n", path.c_str());
  return ok;
}

auto parse(int argc, char** argv, Options& o) -> bool {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--out" && has_value) o.out = argv[++i];
    else if (a == "--files" && has_value) o.files = std::atoi(argv[++i]);
    else if (a == "--rows" && has_value) o.rows = std::atoll(argv[++i]);
    else if (a == "--overlap" && has_value) o.overlap = std::atof(argv[++i]);
    else if (a == "--seed" && has_value) o.seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--lf") o.lf = true;
    else if (a == "--bom") o.bom = true;
    else if (a == "--header") o.header = true;
    else if (a == "--mixed") o.mixed = true;
    else if (a == "--general") o.general = true;
    else if (a == "--conflicting") o.conflicting = true;
    else if (a == "--volumes-differ") o.volumes_differ = true;
    else return false;
  }
  return !o.out.empty() && o.files > 0 && o.rows > 0 && o.overlap >= 0 && o.overlap < 1;
}

}  // namespace

auto main(int argc, char** argv) -> int {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(
        "usage: generate_candles --out DIR [--files N] [--rows R] [--overlap F] [--seed S]\n"
        "                        [--lf] [--bom] [--header] [--mixed] [--general]\n"
        "                        [--conflicting] [--volumes-differ]\n",
        stderr);
    return 2;
  }
  ::mkdir(o.out.c_str(), 0777);
  const auto stride =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(o.rows * (1 - o.overlap)));
  const std::int64_t minutes = stride * (o.files - 1) + o.rows;
  const std::vector<Candle> walk = make_walk(minutes, o.seed);
  for (int k = 0; k < o.files; ++k) {
    // The rows before the end of file k - 1's window are shared with it.
    const std::int64_t shared_until = k == 0 ? 0 : stride * (k - 1) + o.rows;
    if (!write_file(o, k, stride * k, shared_until, walk)) return 1;
  }
  return 0;
}
