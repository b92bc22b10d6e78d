// talvorin-merge: placeholder until the command line lands.
#include <cstdio>

auto main() -> int {
  std::fputs("talvorin-merge: not built yet\n", stderr);
  return 2;
}
