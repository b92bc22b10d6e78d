// See descriptor_path.h.
#include "io/descriptor_path.h"

#include <unistd.h>

#include <string>

namespace talvorin {

namespace {

// The number that `digits` writes in plain decimal, or -1.
auto descriptor_number(std::string_view digits) -> int {
  // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 9) return -1;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

auto descriptor_named_by(std::string_view path) -> int {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  const std::string own_folder = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view folder :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
        std::string_view("/proc/thread-self/fd/"), std::string_view(own_folder)}) {
    // The rest must be digits alone: "/dev/fd/12" gives 12, while "/dev/fd/" and "/dev/fd/3/x"
    // give -1. Once a folder matches, no other is tried.
    if (path.starts_with(folder)) return descriptor_number(path.substr(folder.size()));
  }
  return -1;
}

}  // namespace talvorin
