// The row store hands rows back as a stable sort by key would order them:
// checked against std::stable_sort on runs of every shape (one sorted run,
// overlapping runs with equal keys, more runs than it merges, backwards), with
// rows of every size, huge ones included.
#include "merge/row_store.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "merge/support/failing_allocations.h"

namespace talvorin {
namespace {

struct Row {
  std::uint64_t key;
  std::string text;
};

auto stored_order(const std::vector<Row>& rows, std::string_view tail = {})
    -> std::vector<std::string> {
  RowStore store;
  for (const Row& row : rows) store.add(row.key, row.text, tail);
  EXPECT_EQ(store.size(), rows.size());
  store.order();
  std::vector<std::string> out;
  std::string_view text;
  while (store.next(text)) out.emplace_back(text);
  return out;
}

auto stable_sorted(std::vector<Row> rows, std::string_view tail = {}) -> std::vector<std::string> {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.key < b.key; });
  std::vector<std::string> out;
  for (const Row& row : rows) out.push_back(row.text + std::string(tail));
  return out;
}

// `runs` runs of `length` keys each, in order inside a run; run r starts at
// r * start_step, steps by `step`, so runs overlap and share keys.
auto runs_of(std::size_t runs, std::size_t length, std::uint64_t start_step, std::uint64_t step)
    -> std::vector<Row> {
  std::vector<Row> rows;
  for (std::size_t r = 0; r < runs; ++r) {
    for (std::size_t i = 0; i < length; ++i) {
      rows.push_back({r * start_step + i * step, std::to_string(r) + "/" + std::to_string(i)});
    }
  }
  return rows;
}

TEST(RowStore, OrdersAsAStableSort) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
  };
  std::vector<Row> backwards;
  for (std::uint64_t k = 300; k-- > 0;) backwards.push_back({k / 2, "b" + std::to_string(k)});
  std::vector<Row> scattered;
  std::uint64_t state = 3;
  for (int i = 0; i < 20'000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    scattered.push_back({(state >> 40) % 5000, "s" + std::to_string(i)});
  }
  const Case cases[] = {
      {"nothing", {}},
      {"one row", {{7, "a"}}},
      {"one sorted run with equal keys", {{1, "a"}, {1, "b"}, {2, "c"}, {2, "d"}, {9, "e"}}},
      {"two runs, equal keys across them",
       {{1, "a"}, {5, "b"}, {9, "c"}, {1, "d"}, {5, "e"}, {6, "f"}}},
      {"eighteen overlapping files", runs_of(18, 1000, 500, 1)},
      {"runs that interleave", runs_of(10, 500, 1, 10)},
      {"as many runs as are merged", runs_of(64, 20, 3, 2)},
      {"one run more than are merged", runs_of(65, 20, 3, 2)},
      {"backwards: every row a run", backwards},
      {"scattered", scattered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stored_order(c.rows), stable_sorted(c.rows));
    EXPECT_EQ(stored_order(c.rows, "\r\n"), stable_sorted(c.rows, "\r\n"));
  }
}

// Rows from empty to larger than a storage block, among small ones.
TEST(RowStore, RowsOfEverySize) {
  std::vector<Row> rows;
  std::uint64_t key = 100;
  for (const std::size_t size :
       {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(9) << 20,
        std::size_t(40) << 20, std::size_t(3), std::size_t(8) << 20}) {
    rows.push_back({key--, std::string(size, char('a' + size % 26))});
    for (int i = 0; i < 1000; ++i)
      rows.push_back({key + 500 + std::uint64_t(i), std::string(40, 'r')});
  }
  EXPECT_EQ(stored_order(rows), stable_sorted(rows));
}

// Memory running out while a row is added is a std::bad_alloc and leaks
// nothing: the 32 MiB blocks that rows and entries go to are owned before the
// lists that hold them grow.
TEST(RowStore, MemoryRunningOutLeaksNoBlock) {
  const auto in_use = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  struct Case {
    const char* name;
    std::size_t row_size;
  };
  const Case cases[] = {
      {"small rows: entry chunks and row blocks", 10},
      {"huge rows: a block of their own each", (std::size_t{8} << 20) + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = in_use();
    {
      RowStore store;
      const std::string text(c.row_size, 'x');
      // Rows are added with no allocation left until one needs one.
      bool failed = false;
      for (std::uint64_t key = 0; key < 8 && !failed; ++key) {
        try {
          const testing::FailingAllocations none_left(0);
          store.add(key, text);
        } catch (const std::bad_alloc&) {
          failed = true;
        }
      }
      EXPECT_TRUE(failed);
    }
    EXPECT_LT(in_use(), before + (std::size_t{1} << 20));
  }
}

}  // namespace
}  // namespace talvorin
