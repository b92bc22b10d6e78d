// See column_notes.h.
#include "cli/column_notes.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "cli/terminal_text.h"
#include "merge/candle_columns.h"
#include "merge/header_columns.h"
#include "merge/record_splitter.h"
#include "report/cut_text.h"

namespace talvorin::cli {

namespace {

constexpr std::string_view kWarning = "talvorin-merge: warning: ";
// The start of a file looked at for its header.
constexpr std::size_t kHeaderLook = std::size_t{64} << 10;

// A profile or a column list makes an input worth a line of its own, even when its layout matches
// the others.
auto read_plainly(const report::InputAudit& input) -> bool {
  return input.layout_found && input.profile.empty() && input.columns.empty();
}

// The input's first record skipped, as the report cites it.
auto first_record(const report::InputAudit& input) -> const report::SkipTally* {
  const report::SkipTally* first = nullptr;
  for (const report::SkipTally& tally : input.skipped) {
    // The tallies are one per skip reason, so the earliest record is the lowest first_line among
    // them. A tally with a count of zero is passed over, since it has no record to cite.
    if (tally.count != 0 && (first == nullptr || tally.first_line < first->first_line))
      first = &tally;
  }
  return first;
}

auto reading_line(const report::InputAudit& input) -> std::string {
  const std::string path = escape_controls(input.path);
  if (!input.layout_found) {
    std::string line = "No layout found for " + path;
    if (const report::SkipTally* first = first_record(input)) {
      line += "; its first record (line " + std::to_string(first->first_line) +
              "): " + escape_controls(report::quoted_cut(first->first_text));
    }
    return line + "\n";
  }
  std::string line = "Read " + path + " as ";
  if (!input.profile.empty()) line += input.profile + ", ";
  line += input.layout;
  if (!input.columns.empty()) {
    line += ", columns " + input.columns;
    // A filled header_columns means the rows contradicted the header's prices, so the order used
    // is credited to the rows. contradicted_header_warnings tests the same field, which keeps this
    // line and that warning in agreement.
    if (input.columns_source == "header")
      line += input.header_columns.empty() ? " (by its header)" : " (by its rows' prices)";
    if (input.columns_source == "given") line += " (as given)";
  }
  return line + "\n";
}

}  // namespace

auto reading_lines(const std::vector<report::InputAudit>& inputs) -> std::string {
  // One input that differs is enough to list them all. With no inputs all_of is true without
  // calling the lambda, so front() is never reached on an empty vector and the result is empty.
  const bool alike = std::ranges::all_of(inputs, [&](const report::InputAudit& input) {
    return read_plainly(input) && input.layout == inputs.front().layout;
  });
  if (alike) return {};
  std::string text;
  for (const report::InputAudit& input : inputs) text += reading_line(input);
  return text;
}

auto contradicted_header_warnings(const std::vector<report::InputAudit>& inputs)
    -> std::vector<std::string> {
  std::vector<std::string> lines;
  for (const report::InputAudit& input : inputs) {
    if (input.header_columns.empty()) continue;
    const std::string path = escape_controls(input.path);
    std::string line(kWarning);
    line += path;
    line += ": its header names the columns ";
    line += input.header_columns;
    line += ", but its rows pass the high and low checks as ";
    line += input.columns;
    line += ", which was used; --columns-of ";
    line += path;
    line += "=LIST says otherwise\n";
    lines.push_back(std::move(line));
  }
  return lines;
}

auto positional_header_warnings(const CliArguments& args) -> std::vector<std::string> {
  std::vector<std::string> lines;
  const std::vector<InputLayout> layouts = input_layouts(args);
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    const InputLayout& layout = layouts[i];
    const std::string& path = args.inputs[i];
    struct stat info {};
    // The path is checked with stat before it is opened: opening a FIFO could block, and bytes
    // read from it or from standard input would be lost to the merge that follows.
    if (layout.automatic || layout.columns || path == "-" || ::stat(path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    std::ifstream file(path, std::ios::binary);
    std::string start(kHeaderLook, '\0');
    file.read(start.data(), std::streamsize(start.size()));
    // A file shorter than 64 KiB makes read() fail at its end, yet gcount() still holds what
    // arrived. Cutting to it drops the NUL padding: a 200-byte file leaves 200 bytes.
    start.resize(std::size_t(file.gcount()));
    // Left in place, the byte order mark would be part of the first field and could keep its name
    // from being recognised.
    if (start.starts_with("\xEF\xBB\xBF")) start.erase(0, 3);
    RecordSplitter splitter(kHeaderLook, layout.layout.separator);
    std::string_view text = start;
    // Only the first record is split, so a header below a preamble is not noticed. An empty file
    // or a record that cannot be split gives no warning.
    if (splitter.split(text) != SplitStatus::record) continue;
    const auto header = columns_of_header(splitter.fields());
    if (!header) continue;
    const std::size_t time_fields = layout.layout.time_columns();
    // Both tests are needed: prices in the usual order still stand in the wrong fields when the
    // time takes another number of them. With a layout of two time fields and a header naming one,
    // the first price is field 2 by name but field 3 by position.
    if (header->time_fields() == time_fields && is_positional(*header)) continue;
    const std::string name = escape_controls(path);
    std::string line(kWarning);
    line += name;
    line += ": its header names the columns ";
    line += columns_name(*header);
    line += ", but they were read by position as ";
    line += columns_name(positional_columns(time_fields));
    line += "; --layout-of ";
    line += name;
    line += "=auto reads them by name\n";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace talvorin::cli
