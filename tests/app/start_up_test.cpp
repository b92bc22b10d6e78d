// Start-up's pure parts: the centred position and the resource directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/resource_path.h"
#include "app/window_geometry.h"

namespace talvorin {
namespace {

// The offset is half the space left over, rounded down: a 779-wide screen gives (779 - 780) / 2 =
// -0.5, which becomes -1, where C++ integer division would give 0. A negative offset keeps the
// plus in front of its sign, hence "+-1".
TEST(CentredGeometry, FloorDivisionAndSignAfterThePlus) {
  struct Case {
    int width;
    int height;
    const char* geometry;
  };
  const Case cases[] = {
      {780, 620, "780x620+0+0"},       {800, 640, "780x620+10+10"},
      {801, 641, "780x620+10+10"},     {779, 619, "780x620+-1+-1"},
      {778, 618, "780x620+-1+-1"},     {777, 1024, "780x620+-2+202"},
      {1280, 1024, "780x620+250+202"}, {1920, 1080, "780x620+570+230"},
      {0, 0, "780x620+-390+-310"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centred_geometry(c.width, c.height), c.geometry) << c.width << "x" << c.height;
  }
}

class ResourcePath : public ::testing::Test {
 protected:
  // The working directory and the environment belong to the whole process, so both are put back
  // after each test, and a variable set by the caller cannot pick the packaged branch.
  void SetUp() override {
    here_ = std::filesystem::current_path();
    unsetenv(kBundleDirVariable);
  }
  void TearDown() override {
    std::filesystem::current_path(here_);
    unsetenv(kBundleDirVariable);
  }
  std::filesystem::path here_;
};

TEST_F(ResourcePath, UnpackagedLooksInTheWorkingDirectory) {
  // The working directory reads back with symbolic links resolved, so a temporary directory
  // reached through a link must be resolved here too or the strings would differ.
  const auto dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  std::filesystem::current_path(dir);
  EXPECT_EQ(resource_path("talvorin.ico"), (dir / "talvorin.ico").string());
}

TEST_F(ResourcePath, PackagedLooksInTheBundleDirectory) {
  setenv(kBundleDirVariable, "/opt/talvorin bundle", 1);
  EXPECT_EQ(resource_path("talvorin.ico"), "/opt/talvorin bundle/talvorin.ico");
  setenv(kBundleDirVariable, "", 1);
  EXPECT_EQ(resource_path("talvorin.ico"),
            (std::filesystem::current_path() / "talvorin.ico").string());
}

}  // namespace
}  // namespace talvorin
