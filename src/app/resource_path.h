// Where the program's data files (the window icon) lie.
//
// A packaged build unpacks its data files into a directory of its own at start;
// its launcher names that directory in the environment variable
// TALVORIN_BUNDLE_DIR before it starts the program. Without that variable (or
// with it empty) the program runs unpackaged and its data files are looked up
// in the current working directory. The executable's own directory plays no part.
#pragma once

#include <string>

namespace talvorin {

inline constexpr const char* kBundleDirVariable = "TALVORIN_BUNDLE_DIR";

// The resource directory joined with `relative_path`; does not check that the
// file exists. Throws std::filesystem::filesystem_error when the working
// directory cannot be determined.
auto resource_path(const std::string& relative_path) -> std::string;

}  // namespace talvorin
