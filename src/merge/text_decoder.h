// Candle files in another encoding than UTF-8 (--encoding): their bytes
// converted to UTF-8 as they are read, block by block, through ICU's
// converters, before the reader sees them. UTF-8 files take no part of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace talvorin {

enum class TextEncoding : std::uint8_t {
  utf8,  // the candle file's own: read as it is, strictly
  utf16,  // UTF-16 by its byte-order mark, little-endian without one
  utf16le,
  utf16be,
  latin1,
  windows1252,
  automatic,  // a UTF-16 or UTF-32 byte-order mark, else UTF-8, else Windows-1252
};

// "utf-8", "utf-16", "utf-16le", "utf-16be", "latin1", "windows-1252", "auto"
// (and their upper-case forms); nothing for any other name.
auto parse_encoding(std::string_view name) -> std::optional<TextEncoding>;
auto encoding_name(TextEncoding encoding) -> std::string_view;
// The names, for messages and the help: "utf-8, utf-16, ..., auto".
auto encoding_choices() -> std::string;

class TextDecoder {
 public:
  explicit TextDecoder(TextEncoding encoding) : encoding_(encoding) {}
  TextDecoder(const TextDecoder&) = delete;
  auto operator=(const TextDecoder&) -> TextDecoder& = delete;
  ~TextDecoder();

  // The next bytes of the file as UTF-8: `bytes` themselves for a file found
  // to be UTF-8, else their conversion, held in `out`. A character cut by the
  // block's end comes with the next block. Nothing on a fault: see error().
  [[nodiscard]] auto decode(std::string_view bytes, std::string& out)
      -> std::optional<std::string_view>;
  // The end of the file: what was held back, in `out`; nothing on a fault
  // (a character cut off by the end).
  [[nodiscard]] auto finish(std::string& out) -> std::optional<std::string_view>;
  // What went wrong, for "<path>: " and it.
  [[nodiscard]] auto error() const -> const std::string& { return error_; }

 private:
  auto start(std::string_view first) -> bool;
  auto convert(std::string_view bytes, bool flush, std::string& out)
      -> std::optional<std::string_view>;

  TextEncoding encoding_;
  bool started_ = false;
  bool pass_through_ = false;
  const char* chosen_ = "";  // ICU's name of the encoding chosen
  UConverter* from_ = nullptr;
  UConverter* to_utf8_ = nullptr;
  std::uint64_t offset_ = 0;  // bytes of the file converted so far
  // ICU's pivot between the two converters, kept from block to block.
  std::array<char16_t, 1024> pivot_{};
  char16_t* pivot_source_ = pivot_.data();
  char16_t* pivot_target_ = pivot_.data();
  std::string error_;
};

}  // namespace talvorin
