/*
 * Joins a data file's name to a base directory looked up afresh on every call, so unpackaged
 * results follow the current working directory.
 */
#include "app/resource_path.h"

#include <cstdlib>
#include <filesystem>

namespace talvorin {

auto resource_path(const std::string& relative_path) -> std::string {
  const char* bundle = std::getenv(kBundleDirVariable);
  const std::filesystem::path base = (bundle != nullptr && *bundle != '\0')
                                         ? std::filesystem::path(bundle)
                                         : std::filesystem::current_path();
  return (base / relative_path).string();
}

}  // namespace talvorin
