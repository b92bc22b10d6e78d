// The last bytes of an input as it is read, for one check at its end: a last
// line without a line end that is shorter than the line before it (fewer
// fields, or a shorter last field) was most likely cut off by a copy or a
// download that stopped, and its last field read short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvorin {

class InputTail {
 public:
  // Enough for the last two lines of any candle file worth checking.
  static constexpr std::size_t kKept = 4096;

  // The next bytes read.
  void keep(std::string_view bytes);
  // At the end of the input: whether its last line has no line end and is
  // shorter than the line before it.
  [[nodiscard]] auto last_line_cut_short() const -> bool;

 private:
  std::string kept_;
};

}  // namespace talvorin
