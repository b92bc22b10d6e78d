// A folder of its own for a fuzz target's temporary files, made once per
// process: in /dev/shm where that is writable, else under TMPDIR (or /tmp).
// A target that writes its inputs and outputs for every run spends most of
// its time in the kernel on a disk's file system; in memory it fuzzes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace talvorin::fuzzing {

inline auto fuzz_folder(const char* name) -> const std::string& {
  static const std::string path = [name] {
    const bool in_memory = ::access("/dev/shm", W_OK | X_OK) == 0;
    const std::filesystem::path parent =
        in_memory ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
    std::string pattern = (parent / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return path;
}

}  // namespace talvorin::fuzzing
