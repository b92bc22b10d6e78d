/*
 * Swaps file descriptor 2 for an unlinked temporary file and later puts the original back, so text
 * that C libraries write there directly is caught too. The destructor goes through release(), so
 * an early exit also restores the descriptor. A negative `saved_` means nothing is captured.
 */
#include "app/error_output_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace talvorin {

ErrorOutputCapture::ErrorOutputCapture() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/talvorin-stderr-XXXXXX";
  captured_ = ::mkstemp(pattern.data());
  if (captured_ < 0) return;  // standard error stays as it is
  ::unlink(pattern.c_str());
  // Text buffered before the swap still belongs to the original standard error.
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  if (saved_ < 0 || ::dup2(captured_, STDERR_FILENO) < 0) {
    if (saved_ >= 0) ::close(saved_);
    ::close(captured_);
    saved_ = captured_ = -1;
  }
}

ErrorOutputCapture::~ErrorOutputCapture() { release(); }

auto ErrorOutputCapture::release() -> std::string {
  if (saved_ < 0) return {};
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // Both descriptors share one file offset, left at the end by the writes; pread takes its own,
  // starting at 0.
  while ((n = ::pread(captured_, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(captured_);
  captured_ = -1;
  return text;
}

auto first_line(const std::string& text) -> std::string {
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Leading blanks are kept: "\n  no display \n" gives "  no display".
    if (line.find_first_not_of(' ') != std::string::npos) return line;
    start = end + 1;
  }
  return {};
}

}  // namespace talvorin
