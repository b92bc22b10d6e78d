// The input of the fuzz targets that feed a file in blocks: one header byte,
// whose bits 0-1 say how many block lengths follow (0: the file in one
// block), those lengths (1 to 256 bytes each, used in turn), then the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "merge/candle_scanner.h"

namespace talvorin::fuzzing {

struct BlockedInput {
  unsigned header = 0;
  std::vector<std::size_t> lengths;
  std::string_view stream;
};

// `size` is at least 1.
inline auto blocked_input(const std::uint8_t* data, std::size_t size) -> BlockedInput {
  BlockedInput input{data[0], {}, {}};
  std::size_t at = 1;
  for (unsigned i = 0; i < (input.header & 3u) && at < size; ++i)
    input.lengths.push_back(std::size_t(data[at++]) + 1);
  input.stream = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
  return input;
}

// Feeds `stream` to `scanner` in blocks of `lengths`, taken in turn (the
// whole stream at once when there are none), then ends it: the failure's
// message, empty when the scan succeeded.
inline auto feed_in_blocks(CandleScanner& scanner, std::string_view stream,
                           const std::vector<std::size_t>& lengths) -> std::string {
  std::size_t turn = 0;
  while (!stream.empty()) {
    const std::size_t length = lengths.empty() ? stream.size() : lengths[turn++ % lengths.size()];
    const std::string_view block = stream.substr(0, length);
    stream.remove_prefix(block.size());
    if (auto error = scanner.feed(block)) return error->message;
  }
  if (auto error = scanner.finish()) return error->message;
  return {};
}

}  // namespace talvorin::fuzzing
