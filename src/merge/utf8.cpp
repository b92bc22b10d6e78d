// Strict UTF-8 validation: a word-at-a-time skip over ASCII, and a small
// decoder for everything else that follows the table of well-formed byte
// sequences in the Unicode standard (Table 3-7).
#include "merge/utf8.h"

#include <cstdio>
#include <cstring>

namespace talvorin {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Skips the ASCII bytes at the front of [p, end), eight at a time.
auto skip_ascii(const unsigned char* p, const unsigned char* end) -> const unsigned char* {
  while (end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if ((word & kHighBits) != 0) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

// What a first byte of 0x80 or above starts: the number of continuation bytes
// and the range allowed for the first of them, or a problem.
struct Lead {
  int needed = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  Utf8Problem problem = Utf8Problem::not_a_start;  // meaningful when needed == 0
  Utf8Problem narrow_problem = Utf8Problem::incomplete;  // outside [low, high] but a continuation
};

auto classify_lead(unsigned char b) -> Lead {
  if (b < 0xC0) return {};
  if (b < 0xC2) return {.problem = Utf8Problem::over_long};
  if (b < 0xE0) return {.needed = 1};
  if (b == 0xE0) return {.needed = 2, .low = 0xA0, .narrow_problem = Utf8Problem::over_long};
  if (b == 0xED) return {.needed = 2, .high = 0x9F, .narrow_problem = Utf8Problem::surrogate};
  if (b < 0xF0) return {.needed = 2};
  if (b == 0xF0) return {.needed = 3, .low = 0x90, .narrow_problem = Utf8Problem::over_long};
  if (b < 0xF4) return {.needed = 3};
  if (b == 0xF4) return {.needed = 3, .high = 0x8F, .narrow_problem = Utf8Problem::too_large};
  if (b < 0xF8) return {.problem = Utf8Problem::too_large};
  return {};
}

auto is_continuation(unsigned char b) -> bool { return (b & 0xC0) == 0x80; }

}  // namespace

auto describe(Utf8Problem problem) -> std::string_view {
  switch (problem) {
    case Utf8Problem::not_a_start: return "no character starts with this byte";
    case Utf8Problem::over_long: return "over-long form";
    case Utf8Problem::surrogate: return "encoded surrogate";
    case Utf8Problem::too_large: return "value above U+10FFFF";
    case Utf8Problem::incomplete: return "incomplete character";
    case Utf8Problem::cut_off: return "character cut off by the end of the file";
  }
  return "ill-formed";
}

auto encoding_hint(const Utf8Fault& fault) -> std::string {
  const unsigned b = fault.byte;
  const int next = fault.next;
  if (fault.offset == 0 && ((b == 0xFF && next == 0xFE) || (b == 0xFE && next == 0xFF)))
    return "it starts with a UTF-16 or UTF-32 byte-order mark";
  if (fault.offset == 2 && b == 0xFE && next == 0xFF)
    return "it starts with a UTF-32 byte-order mark";
  // A letter of Latin-1 (the same bytes in Windows-1252), × and ÷ and ÿ
  // aside, with plain ASCII after it: a UTF-8 lead byte is never followed so.
  const bool letter = b >= 0xC0 && b != 0xD7 && b != 0xF7 && b != 0xFF;
  if (!letter || next < 0 || next >= 0x80 || fault.problem == Utf8Problem::cut_off) return {};
  // The letter in UTF-8: two bytes, 0xC3 and the low six bits.
  const std::string letter_text = {static_cast<char>(0xC3), static_cast<char>(0x80 | (b & 0x3F))};
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", b);
  return std::string("it looks like Latin-1 or Windows-1252 text, where ") + byte + " is \"" +
         letter_text + "\"";
}

auto hinted_encoding(const Utf8Fault& fault) -> std::string {
  const std::string hint = encoding_hint(fault);
  if (hint.empty()) return {};
  return hint.starts_with("it starts with") ? "auto" : "windows-1252";
}

auto Utf8Validator::feed(std::string_view block) -> std::optional<Utf8Fault> {
  const auto* const begin = reinterpret_cast<const unsigned char*>(block.data());
  const auto* const end = begin + block.size();
  if (pending_) {
    if (block.empty()) return std::nullopt;
    pending_->next = static_cast<unsigned char>(block.front());
    return pending_;
  }
  const auto* p = begin;
  auto offset_of = [&](const unsigned char* q) { return offset_ + std::uint64_t(q - begin); };
  while (p < end) {
    if (needed_ == 0) {
      p = skip_ascii(p, end);
      if (p == end) break;
      const Lead lead = classify_lead(*p);
      if (lead.needed == 0) {
        if (p + 1 < end) return Utf8Fault{offset_of(p), *p, lead.problem, p[1]};
        pending_ = Utf8Fault{offset_of(p), *p, lead.problem};
        break;
      }
      needed_ = lead.needed;
      low_ = lead.low;
      high_ = lead.high;
      lead_ = *p;
      lead_offset_ = offset_of(p);
      first_continuation_ = true;
      ++p;
      continue;
    }
    const unsigned char b = *p;
    if (b < low_ || b > high_) {
      // A continuation byte out of range can only be the first one after a
      // lead that narrows it (E0, ED, F0, F4).
      const Utf8Problem problem =
          is_continuation(b) ? classify_lead(lead_).narrow_problem : Utf8Problem::incomplete;
      return Utf8Fault{lead_offset_, lead_, problem, first_continuation_ ? int{b} : -1};
    }
    first_continuation_ = false;
    low_ = 0x80;
    high_ = 0xBF;
    --needed_;
    ++p;
  }
  offset_ += block.size();
  return std::nullopt;
}

auto Utf8Validator::finish() const -> std::optional<Utf8Fault> {
  if (pending_) return pending_;
  if (needed_ == 0) return std::nullopt;
  return Utf8Fault{lead_offset_, lead_, Utf8Problem::cut_off};
}

}  // namespace talvorin
