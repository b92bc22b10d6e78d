// The set of seen timestamp keys against std::set on sequences of the shapes
// merges meet: in order, repeated, backwards, far apart, across the edges of
// its 64-key groups, at the largest key, and enough groups to grow many times.
#include "merge/seen_times.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "merge/candle_time.h"

namespace talvorin {
namespace {

struct Case {
  const char* name;
  std::vector<std::uint64_t> keys;
};

auto sequence(std::uint64_t first, std::uint64_t step, std::size_t count)
    -> std::vector<std::uint64_t> {
  std::vector<std::uint64_t> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back(first + i * step);
  return keys;
}

auto joined(std::vector<std::vector<std::uint64_t>> parts) -> std::vector<std::uint64_t> {
  std::vector<std::uint64_t> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

auto scattered(std::size_t count) -> std::vector<std::uint64_t> {
  std::vector<std::uint64_t> keys;
  std::uint64_t state = 7;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    keys.push_back((state >> 33) % 300'000);  // about 4,700 groups, most keys repeated
  }
  return keys;
}

TEST(SeenTimes, AgreesWithAPlainSet) {
  const std::uint64_t last = CandleTime{9999, 12, 31, 23, 59}.key();
  const Case cases[] = {
      {"empty", {}},
      {"zero", {0, 0, 1, 0}},
      {"minutes in order, then again", joined({sequence(1000, 1, 5000), sequence(1000, 1, 5000)})},
      {"overlapping windows",
       joined({sequence(0, 1, 3000), sequence(1500, 1, 3000), sequence(3000, 1, 3000)})},
      {"group edges", {62, 63, 64, 65, 127, 128, 63, 64, 0, 191, 192, 128, 127}},
      {"far apart, growing the table",
       joined({sequence(5, 1'000'003, 20'000), sequence(5, 1'000'003, 20'000)})},
      {"largest keys", {last, last - 1, last, last - 64, last - 63, last - 64}},
      {"scattered with repeats", scattered(200'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SeenTimes seen;
    std::set<std::uint64_t> plain;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      ASSERT_EQ(seen.insert(c.keys[i]), plain.insert(c.keys[i]).second)
          << "key " << c.keys[i] << " at " << i;
    }
  }
}

TEST(SeenTimes, BackwardsMinutes) {
  SeenTimes seen;
  for (std::uint64_t key = 5000; key-- > 0;) ASSERT_TRUE(seen.insert(key));
  for (std::uint64_t key = 0; key < 5000; ++key) ASSERT_FALSE(seen.insert(key));
}

}  // namespace
}  // namespace talvorin
