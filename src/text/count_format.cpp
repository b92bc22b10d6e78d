// See count_format.h.
#include "text/count_format.h"

namespace talvorin {

auto format_count(std::uint64_t count) -> std::string {
  // Filled from the right: digits, and a comma before every fourth digit.
  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* p = end;
  int digits = 0;
  do {
    if (digits != 0 && digits % 3 == 0) *--p = ',';
    *--p = static_cast<char>('0' + count % 10);
    count /= 10;
    ++digits;
  } while (count != 0);
  return std::string(p, end);
}

}  // namespace talvorin
