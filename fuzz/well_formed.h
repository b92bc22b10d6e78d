// Small checkers of the report files' forms, for the fuzz targets: an XML
// document as the coverage picture writes it (one root element, tags that
// balance, quoted attributes, markup characters escaped, well-formed UTF-8
// and no control character XML forbids), and a CSV file whose every record
// has the same number of fields (RFC 4180 quoting, records ended by CR LF).
// Each says what is wrong, or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin::fuzzing {

namespace well_formed_detail {

// ASCII letters only: a byte of a multi-byte UTF-8 character never matches, so a name stops before
// it. The colon counts as an ordinary letter, so prefixed names are compared whole.
inline auto is_name_start(char c) -> bool {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

inline auto is_name_char(char c) -> bool {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The length of the UTF-8 sequence at `at`, 0 when ill-formed; a character
// XML 1.0 does not allow (C0 controls but tab, LF and CR; U+FFFE, U+FFFF) is
// ill-formed here too.
inline auto xml_char_length(std::string_view text, std::size_t at) -> std::size_t {
  // Bytes are read as unsigned; a signed char from 0x80 up would be negative and fail the range
  // tests below.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t first = byte(0);
  // The truth value doubles as the length: 1 for an allowed ASCII character, 0 for a forbidden
  // control.
  if (first < 0x80) return first >= 0x20 || first == '\t' || first == '\n' || first == '\r';
  std::size_t length = 0;
  std::uint32_t code = 0;
  // C0 and C1 could only start overlong forms of ASCII, so the two-byte range begins at C2.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0Fu;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07u;
  } else {
    return 0;
  }
  // This check must precede the loop, which reads the continuation bytes without testing the end
  // of the text.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  // Indexed by length: the least code that needs that many bytes. E0 80 AF decodes to 0x2F, below
  // 0x800, and is refused as overlong; F4 90 80 80 decodes to 0x110000, past the last code point.
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF) return 0;
  if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return 0;
  return length;
}

// Character data up to the next '<' (or, in an attribute, the closing
// quote): characters XML allows, '&' only as a reference.
inline auto check_text(std::string_view text, std::size_t& at, char stop, bool attribute)
    -> std::optional<std::string> {
  // Leaves `at` on the stop character, not after it. Running out of text is no problem here, so
  // callers must test for the end themselves.
  while (at < text.size() && text[at] != stop) {
    const char c = text[at];
    if (attribute && c == '<') return "'<' in an attribute value";
    if (c == '&') {
      const std::size_t end = text.find(';', at);
      if (end == std::string_view::npos) return "'&' without ';'";
      const std::string_view name = text.substr(at + 1, end - at - 1);
      const bool named =
          name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
      // The loop clears this at the first unfit character. In "#x1F" the 'x' passes only at index
      // 1 and permits the hex digits after it; "#12a" fails at 'a', because its index 1 holds '1'.
      bool numeric = name.size() > 1 && name[0] == '#';
      for (std::size_t i = 1; numeric && i < name.size(); ++i) {
        const char d = name[i];
        numeric = (d >= '0' && d <= '9') ||
                  (name[1] == 'x' && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F') || i == 1));
      }
      if (!named && !numeric) return "unknown reference &" + std::string(name) + ";";
      at = end + 1;
      continue;
    }
    // Looks back at the two bytes already passed, since a lone '>' is allowed in text.
    if (!attribute && c == '>' && at >= 2 && text.substr(at - 2, 2) == "]]") return "']]>' in text";
    const std::size_t length = xml_char_length(text, at);
    if (length == 0) return "a character XML does not allow at byte " + std::to_string(at);
    at += length;
  }
  return std::nullopt;
}

inline auto skip_space(std::string_view text, std::size_t& at) -> bool {
  const std::size_t from = at;
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
    ++at;
  // Tells whether anything was skipped; callers use it both to require a space and to detect text
  // that is not blank.
  return at > from;
}

inline auto read_name(std::string_view text, std::size_t& at) -> std::string_view {
  const std::size_t from = at;
  // An empty result leaves `at` unmoved, which callers report as a missing name.
  if (at >= text.size() || !is_name_start(text[at])) return {};
  while (at < text.size() && is_name_char(text[at])) ++at;
  return text.substr(from, at - from);
}

}  // namespace well_formed_detail

// `root`: the name the one root element must have.
inline auto xml_problem(std::string_view text, std::string_view root)
    -> std::optional<std::string> {
  using namespace well_formed_detail;
  std::size_t at = 0;
  if (text.starts_with("<?xml")) {
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return "unended XML declaration";
    at = end + 2;
  }
  // Names of the elements still open, innermost last. They are views into `text`, so nothing is
  // copied.
  std::vector<std::string_view> open;
  // Stays true after the root closes, when `open` is empty again; that is how a second root is
  // told from the first.
  bool root_seen = false;
  while (at < text.size()) {
    if (text[at] != '<') {
      if (open.empty()) {
        // Failing when no blank was skipped also guarantees that each pass of the loop moves
        // forward.
        if (!skip_space(text, at)) return "text outside the root element";
        continue;
      }
      if (auto problem = check_text(text, at, '<', false)) return problem;
      continue;
    }
    if (text.substr(at, 4) == "<!--") {
      const std::size_t end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return "unended comment";
      if (text.substr(at + 4, end - at - 4).find("--") != std::string_view::npos)
        return "'--' in a comment";
      at = end + 3;
      continue;
    }
    ++at;
    if (at < text.size() && text[at] == '/') {
      ++at;
      const std::string_view name = read_name(text, at);
      skip_space(text, at);
      if (at >= text.size() || text[at] != '>') return "unended end tag";
      ++at;
      // Only the innermost open element may end: in <a><b></a> the last entry is b, so </a> is
      // refused. The empty test must come first, as back() needs an entry.
      if (open.empty() || open.back() != name)
        return "end tag </" + std::string(name) + "> unmatched";
      open.pop_back();
      continue;
    }
    const std::string_view name = read_name(text, at);
    // Document type declarations, CDATA sections and later processing instructions end here too,
    // since '!' and '?' start no name.
    if (name.empty()) return "'<' not starting a tag at byte " + std::to_string(at);
    if (open.empty()) {
      if (root_seen) return "a second root element";
      if (name != root) return "root element <" + std::string(name) + ">";
      root_seen = true;
    }
    std::set<std::string_view> attributes;
    while (true) {
      // Remembered before the end test because a space is optional before '>' but required before
      // an attribute: a="1"b="2" is refused at b.
      const bool spaced = skip_space(text, at);
      if (at >= text.size()) return "unended tag <" + std::string(name) + ">";
      if (text[at] == '>' || text.substr(at, 2) == "/>") break;
      if (!spaced) return "no space before an attribute of <" + std::string(name) + ">";
      const std::string_view attribute = read_name(text, at);
      if (attribute.empty()) return "bad attribute name in <" + std::string(name) + ">";
      if (!attributes.insert(attribute).second)
        return "attribute " + std::string(attribute) + " twice";
      skip_space(text, at);
      if (at >= text.size() || text[at] != '=') return "attribute without '='";
      ++at;
      skip_space(text, at);
      if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return "unquoted attribute";
      // The opening quote is kept so that only the same kind ends the value; the other kind may
      // appear inside it.
      const char quote = text[at++];
      if (auto problem = check_text(text, at, quote, true)) return problem;
      if (at >= text.size()) return "unended attribute value";
      ++at;
    }
    if (text[at] == '>') {
      open.push_back(name);
      ++at;
    } else {
      // A self-closing tag is never pushed, so it needs no end tag; a root written this way has
      // already set `root_seen`.
      at += 2;
    }
  }
  if (!root_seen) return "no root element";
  if (!open.empty()) return "<" + std::string(open.back()) + "> not ended";
  return std::nullopt;
}

// Every record of `text` with `fields` fields; `records` is set to their count.
inline auto csv_problem(std::string_view text, std::size_t fields, std::size_t& records)
    -> std::optional<std::string> {
  // Empty text therefore passes with zero records; a caller that needs some must check the count.
  records = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Fields are one more than the separating commas, so an empty line is a record of one empty
    // field, and "a," has two.
    std::size_t count = 1;
    while (true) {
      if (at < text.size() && text[at] == '"') {
        ++at;
        while (true) {
          const std::size_t quote = text.find('"', at);
          if (quote == std::string_view::npos) return "unended quoted field";
          at = quote + 1;
          // A doubled quote stands for one quote within the field. In "a""b" the quote after a is
          // followed by another, so the search resumes at b and the field ends at the last quote.
          if (at < text.size() && text[at] == '"') {
            ++at;
            continue;
          }
          break;
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
          if (text[at] == '"') return "a quote inside an unquoted field";
          ++at;
        }
      }
      if (at < text.size() && text[at] == ',') {
        ++at;
        ++count;
        continue;
      }
      break;
    }
    // Also catches stray characters after a closing quote, a lone CR or LF, and a last record
    // without its line end.
    if (text.substr(at, 2) != "\r\n") return "a record not ended by CR LF";
    at += 2;
    // Counted before the field check, so the message numbers records from 1 and the count includes
    // the failing one.
    ++records;
    if (count != fields)
      return "record " + std::to_string(records) + " has " + std::to_string(count) + " fields";
  }
  return std::nullopt;
}

}  // namespace talvorin::fuzzing
