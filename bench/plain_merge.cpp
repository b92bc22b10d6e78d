// plain_merge: the plain in-memory merge from the command line, the reference
// that bench/run.sh checks talvorin-merge's output against on data too large
// for the tests.
//
//   plain_merge OUTPUT FILE...
#include <cstdio>
#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/plain_merge.h"

auto main(int argc, char** argv) -> int {
  if (argc < 3) {
    std::fprintf(stderr, "usage: plain_merge OUTPUT FILE...\n");
    return 2;
  }
  const std::vector<std::string> inputs(argv + 2, argv + argc);
  talvorin::MergeObserver quiet;
  if (const auto error =
          talvorin::run_plain_merge(inputs, argv[1], quiet, talvorin::MergeOptions{})) {
    std::fprintf(stderr, "plain_merge: %s\n", error->message.c_str());
    return 1;
  }
  return 0;
}
