// See text_decoder.h.
#include "merge/text_decoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cctype>

#include "merge/utf8.h"

namespace talvorin {

namespace {

struct EncodingName {
  TextEncoding encoding;
  std::string_view name;
};

// Order matters here: encoding_choices() lists the names in this order and puts " or " before the
// automatic entry, so that one has to stay last.
constexpr std::array<EncodingName, 7> kNames = {{
    {TextEncoding::utf8, "utf-8"},
    {TextEncoding::utf16, "utf-16"},
    {TextEncoding::utf16le, "utf-16le"},
    {TextEncoding::utf16be, "utf-16be"},
    {TextEncoding::latin1, "latin1"},
    {TextEncoding::windows1252, "windows-1252"},
    {TextEncoding::automatic, "auto"},
}};

// A text shorter than the prefix compares unequal, since substr() clamps the count to what is
// there.
auto starts_with(std::string_view text, std::string_view prefix) -> bool {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

auto parse_encoding(std::string_view name) -> std::optional<TextEncoding> {
  std::string lower(name);
  // tolower() is undefined for negative values, hence the unsigned char parameter.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const EncodingName& entry : kNames) {
    if (entry.name == lower) return entry.encoding;
  }
  return std::nullopt;
}

auto encoding_name(TextEncoding encoding) -> std::string_view {
  for (const EncodingName& entry : kNames) {
    if (entry.encoding == encoding) return entry.name;
  }
  return "";
}

auto encoding_choices() -> std::string {
  std::string text;
  for (const EncodingName& entry : kNames) {
    // Yields "utf-8, utf-16, ..., windows-1252 or auto".
    if (!text.empty()) text += entry.encoding == TextEncoding::automatic ? " or " : ", ";
    text += entry.name;
  }
  return text;
}

// Either converter may be null: pass-through text opens none, and a failed start() may leave one
// unopened.
TextDecoder::~TextDecoder() {
  if (from_ != nullptr) ucnv_close(from_);
  if (to_utf8_ != nullptr) ucnv_close(to_utf8_);
}

// Chooses the converter from the first bytes. A byte-order mark is
// converted with the text: U+FEFF in UTF-8 at the start, which the reader
// drops as it drops a UTF-8 mark.
auto TextDecoder::start(std::string_view first) -> bool {
  started_ = true;
  switch (encoding_) {
    case TextEncoding::utf8: pass_through_ = true; return true;
    case TextEncoding::utf16:
      // Without a big-endian mark the text is taken as little-endian, whether or not it has a mark
      // of its own.
      chosen_ = starts_with(first, "\xFE\xFF") ? "UTF-16BE" : "UTF-16LE";
      break;
    case TextEncoding::utf16le: chosen_ = "UTF-16LE"; break;
    case TextEncoding::utf16be: chosen_ = "UTF-16BE"; break;
    case TextEncoding::latin1: chosen_ = "ISO-8859-1"; break;
    case TextEncoding::windows1252: chosen_ = "windows-1252"; break;
    case TextEncoding::automatic:
      // Tested before UTF-16LE, whose mark FF FE is also how this one begins. The explicit length
      // keeps the zero bytes, at which a plain literal would end.
      if (starts_with(first, std::string_view("\xFF\xFE\0\0", 4))) {
        chosen_ = "UTF-32LE";
      } else if (starts_with(first, std::string_view("\0\0\xFE\xFF", 4))) {
        chosen_ = "UTF-32BE";
      } else if (starts_with(first, "\xFF\xFE")) {
        chosen_ = "UTF-16LE";
      } else if (starts_with(first, "\xFE\xFF")) {
        chosen_ = "UTF-16BE";
      } else {
        // UTF-8 when the first block is, but for a character cut by its end.
        Utf8Validator utf8;
        // A block may end inside a character, such as after E2 82 of a three-byte one, so a
        // cut-off sequence at its end does not count against UTF-8.
        const auto at_end = [&] {
          const auto fault = utf8.finish();
          return !fault || fault->problem == Utf8Problem::cut_off;
        };
        if (!utf8.feed(first) && at_end()) {
          pass_through_ = true;
          return true;
        }
        chosen_ = "windows-1252";
      }
      break;
  }
  UErrorCode status = U_ZERO_ERROR;
  from_ = ucnv_open(chosen_, &status);
  if (U_SUCCESS(status)) {
    // With the stop callback ICU reports bytes it cannot convert; its default would silently put a
    // substitute character in their place.
    ucnv_setToUCallBack(from_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  if (U_SUCCESS(status)) to_utf8_ = ucnv_open("UTF-8", &status);
  if (U_FAILURE(status)) {
    error_ = std::string("cannot read ") + chosen_ + " text: " + u_errorName(status);
    return false;
  }
  return true;
}

auto TextDecoder::convert(std::string_view bytes, bool flush, std::string& out)
    -> std::optional<std::string_view> {
  // Only a first guess: a windows-1252 character can need 3 bytes, and the loop below grows the
  // buffer when it is too small. The minimum of 64 leaves room for what a flush without input
  // still writes.
  out.resize(std::max<std::size_t>(bytes.size() * 2, 64));  // UTF-16 and Latin-1 need 1.5 and 2
  // ICU refuses a null source, which an empty view may have.
  static constexpr char kNothing = 0;
  const char* const source_start = bytes.empty() ? &kNothing : bytes.data();
  const char* source = source_start;
  const char* const source_end = source_start + bytes.size();
  char* target = out.data();
  while (true) {
    // Cleared on each pass, because ICU calls return at once when handed a failure status.
    UErrorCode status = U_ZERO_ERROR;
    char* const target_end = out.data() + out.size();
    // Text goes through UTF-16 in pivot_. Its two positions are members and the reset flag is 0,
    // so a character split between blocks, or units not yet written out, carry over to the next
    // pass or call.
    ucnv_convertEx(to_utf8_, from_, &target, target_end, &source, source_end, pivot_.data(),
                   &pivot_source_, &pivot_target_, pivot_.data() + pivot_.size(),
                   static_cast<UBool>(0), static_cast<UBool>(flush ? 1 : 0), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // Resizing may move the buffer, so target is rebuilt from its distance to the start. Source
      // and pivot positions stay as they are, and conversion resumes where it stopped.
      const auto used = std::size_t(target - out.data());
      out.resize(out.size() * 2);
      target = out.data() + used;
      continue;
    }
    if (U_FAILURE(status)) {
      // ICU has read past the bytes it could not convert: they end at source.
      std::array<char, 32> invalid{};
      std::int8_t invalid_size = invalid.size();
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidChars(from_, invalid.data(), &invalid_size, &ignored);
      // Example: with offset_ 4096, source 10 bytes in and 2 invalid bytes, the fault is at 4104.
      // With source 1 byte in it is at 4095, in the block before.
      const std::uint64_t at = offset_ + std::uint64_t(source - source_start) -
                               std::uint64_t(std::max<int>(invalid_size, 0));
      error_ = status == U_TRUNCATED_CHAR_FOUND
                   ? std::string("a character cut off by the end of the file (") + chosen_ + ")"
                   : std::string("bytes that are not ") + chosen_ + " text at offset " +
                         std::to_string(at);
      return std::nullopt;
    }
    break;
  }
  // Counts source bytes, not output, and only once the whole block is converted, so that fault
  // offsets refer to the input.
  offset_ += bytes.size();
  return std::string_view(out.data(), std::size_t(target - out.data()));
}

auto TextDecoder::decode(std::string_view bytes, std::string& out)
    -> std::optional<std::string_view> {
  if (!started_ && !start(bytes)) return std::nullopt;
  // The result is then the caller's own bytes and `out` is untouched; otherwise the view points
  // into `out` and lasts until that is changed.
  if (pass_through_) return bytes;
  return convert(bytes, false, out);
}

auto TextDecoder::finish(std::string& out) -> std::optional<std::string_view> {
  if (!started_ || pass_through_) return std::string_view();
  // Flushing makes an incomplete character still held by the converter an error instead of
  // dropping it.
  return convert({}, true, out);
}

}  // namespace talvorin
