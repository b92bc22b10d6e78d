// See layout_hint.h.
#include "cli/layout_hint.h"

#include <sys/stat.h>

#include <fstream>
#include <string_view>

#include "merge/candle_layout.h"
#include "merge/export_profiles.h"

namespace talvorin::cli {

namespace {

// As much as auto's first look takes.
constexpr std::size_t kLookBytes = std::size_t{64} << 10;
constexpr std::size_t kLookRecords = 64;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

auto layout_hint(const std::string& path) -> std::string {
  struct stat info {};
  // Standard input and pipes cannot be read a second time, so only a regular file is looked at.
  if (path == "-" || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::ifstream file(path, std::ios::binary);
  std::string text(kLookBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  // A block that was not filled means the whole file was read. A file of exactly 65536 bytes
  // counts as incomplete, as its end was not seen.
  const bool complete = text.size() < kLookBytes;
  std::string_view look = text;
  if (look.starts_with(kByteOrderMark)) look.remove_prefix(kByteOrderMark.size());
  const LayoutDetection found = detect_layout(look, complete, detectable_layouts(), kLookRecords);
  // The default layout gets no hint: naming it would explain nothing.
  if (!found.layout || found.layout->none_found || found.layout->is_default()) return {};
  std::string name = layout_name(*found.layout);
  // kNoProfile is no index into kExportProfiles, so it is ruled out before the lookup.
  if (found.layout->profile != CandleLayout::kNoProfile)
    name = std::string(kExportProfiles[found.layout->profile].name) + ", " + name;
  return "it reads as " + name + ": use --layout auto";
}

}  // namespace talvorin::cli
