// How the reports shorten a user's text that they repeat: a skipped record's
// text in the report, a field quoted in a reason, a line quoted in a
// message. Whatever a file holds, what is told of it stays short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talvorin::report {

// Of a field or a line quoted in a reason or a message.
inline constexpr std::size_t kQuotedChars = 40;

// The first `chars` characters of UTF-8 `text`.
auto cut_text(std::string_view text, std::size_t chars) -> std::string_view;

// `value` in double quotes, cut to kQuotedChars characters with "…" after
// them when longer: "abc", "0123…".
auto quoted_cut(std::string_view value) -> std::string;

}  // namespace talvorin::report
