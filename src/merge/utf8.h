// Strict UTF-8 validation of a byte stream given block by block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvorin {

// Why a byte sequence is not well-formed UTF-8.
enum class Utf8Problem : std::uint8_t {
  not_a_start,  // a continuation byte or a byte no character begins with
  over_long,  // a longer form than the character needs
  surrogate,  // an encoded U+D800 to U+DFFF
  too_large,  // a value above U+10FFFF
  incomplete,  // a missing or wrong continuation byte
  cut_off,  // the stream ended inside a character
};

// The first ill-formed sequence: its first byte and where that byte stands,
// and the byte after it where the validator saw it (-1 otherwise).
struct Utf8Fault {
  std::uint64_t offset = 0;
  unsigned char byte = 0;
  Utf8Problem problem = Utf8Problem::not_a_start;
  int next = -1;
};

// A short phrase for the problem, e.g. "over-long form".
auto describe(Utf8Problem problem) -> std::string_view;

// What the text at a fault plainly is instead, for the message: a UTF-16 or
// UTF-32 byte-order mark at the start, or a letter of Latin-1 (Windows-1252)
// followed by plain ASCII, e.g. "it looks like Latin-1 or Windows-1252 text,
// where 0xE9 is \"é\""; empty when the bytes say nothing so plain.
auto encoding_hint(const Utf8Fault& fault) -> std::string;
// The encoding that reads such text, as --encoding names it ("auto",
// "windows-1252"); empty when there is no hint.
auto hinted_encoding(const Utf8Fault& fault) -> std::string;

// Validates a stream block by block. A character may be split over blocks: its
// first bytes are remembered until the rest arrives. Offsets count from the
// `start_offset` given for the first byte of the stream.
class Utf8Validator {
 public:
  explicit Utf8Validator(std::uint64_t start_offset = 0) : offset_(start_offset) {}

  // Checks the next block; the first fault, if any. After a fault the
  // validator must not be fed again.
  [[nodiscard]] auto feed(std::string_view block) -> std::optional<Utf8Fault>;

  // Reports a character cut off by the end of the stream.
  [[nodiscard]] auto finish() const -> std::optional<Utf8Fault>;

  // The offset just past the last complete character fed: where the bytes of
  // a character still waiting for its continuation bytes begin.
  [[nodiscard]] auto complete_end() const -> std::uint64_t {
    if (pending_) return pending_->offset;
    return needed_ > 0 ? lead_offset_ : offset_;
  }

 private:
  std::uint64_t offset_;  // offset of the next byte fed
  // The character being decoded: continuation bytes still needed, the range
  // allowed for the next one, and its first byte with that byte's offset.
  int needed_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  unsigned char lead_ = 0;
  std::uint64_t lead_offset_ = 0;
  bool first_continuation_ = false;  // the next byte is the lead's first follower
  // A fault on the last byte of a block, told with the next block, whose
  // first byte it names (Utf8Fault::next), or at the end: the fault is then
  // the same wherever the blocks end.
  std::optional<Utf8Fault> pending_;
};

}  // namespace talvorin
