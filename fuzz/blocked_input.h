// The input of the fuzz targets that feed a file in blocks: one header byte,
// whose bits 0-1 say how many block lengths follow (0: the file in one
// block), those lengths (1 to 256 bytes each, used in turn), then the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

}  // namespace talvorin::fuzzing
