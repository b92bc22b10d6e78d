// reference_merge: the in-memory reference merge from the command line, the reference
// that bench/run.sh checks talvorin-merge's output against on data too large
// for the tests.
//
//   reference_merge OUTPUT FILE...
#include <cstdio>
#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"

auto main(int argc, char** argv) -> int {
  if (argc < 3) {
    std::fprintf(stderr, "usage: reference_merge OUTPUT FILE...\n");
    return 2;
  }
  const std::vector<std::string> inputs(argv + 2, argv + argc);
  talvorin::MergeObserver quiet;
  if (const auto error =
          talvorin::run_reference_merge(inputs, argv[1], quiet, talvorin::MergeOptions{})) {
    std::fprintf(stderr, "reference_merge: %s\n", error->message.c_str());
    return 1;
  }
  return 0;
}
