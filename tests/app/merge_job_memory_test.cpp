// The merge worker when memory runs out at every possible step, reporting
// included: no exception leaves _do_merge, whose thread is detached (one
// would end the program through std::terminate).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/support/app_fixture.h"
#include "support/failing_allocations.h"
#include "support/temp_folder.h"

namespace talvorin::testing {
namespace {

class MergeJobMemory : public AppFixture {};

TEST_F(MergeJobMemory, NoFailureLeavesTheWorker) {
  TempFolder folder;
  const std::string input =
      folder.write("in.csv", "2024.01.02,10:00,1,2,3,4,5\n2024.01.02,10:01,1,2,3,4,5\n");
  const MergeRequest request{{input}, folder.at("out.csv"), {input}, folder.at("out.csv"), nullptr};
  // Each count lets memory run out one allocation later, up to a whole merge.
  for (long allowed = 0; allowed < 400; ++allowed) {
    SCOPED_TRACE(allowed);
    bool escaped = false;
    {
      const FailingAllocations limit(allowed);
      try {
        app()._do_merge(request);
      } catch (...) {
        escaped = true;
      }
    }
    EXPECT_FALSE(escaped);
    pump_until([] { return true; });  // runs what the worker posted
  }
}

}  // namespace
}  // namespace talvorin::testing
