// A fresh folder for one test, removed with everything in it afterwards, and
// small helpers to put files there and read them back.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvorin::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talvorin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  auto operator=(const TempFolder&) -> TempFolder& = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  [[nodiscard]] auto path() const -> const std::string& { return path_; }

  // Returns the full path of `name` in the folder.
  [[nodiscard]] auto at(const std::string& name) const -> std::string { return path_ + "/" + name; }

  // Writes `bytes` to `name` in the folder; returns its full path.
  auto write(const std::string& name, const std::string& bytes) const -> std::string {
    const std::string full = at(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + full);
    return full;
  }

  // Writes each of `contents` as in<i>.csv; returns the paths in order.
  [[nodiscard]] auto write_inputs(const std::vector<std::string>& contents) const
      -> std::vector<std::string> {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < contents.size(); ++i)
      paths.push_back(write("in" + std::to_string(i) + ".csv", contents[i]));
    return paths;
  }

  // The names in the folder, sorted; hidden names included.
  [[nodiscard]] auto names() const -> std::vector<std::string> {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      result.push_back(entry.path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
  }

 private:
  std::string path_;
};

// The whole content of the file at `path`.
inline auto read_bytes(const std::string& path) -> std::string {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline auto exists(const std::string& path) -> bool {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The permission bits of the file at `path`.
inline auto permission_bits(const std::string& path) -> unsigned {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path);
  return info.st_mode & 07777;
}

}  // namespace talvorin::testing
