#include "kelvra/user_id.h"

#include <utf8proc.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace drv {

namespace {

std::optional<unsigned> digitValue(char c, unsigned base) {
  unsigned value = 0;
  if (c >= '0' && c <= '9')
    value = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f')
    value = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    value = static_cast<unsigned>(c - 'A' + 10);
  else
    return std::nullopt;
  if (value >= base)
    return std::nullopt;
  return value;
}

// Reads the whole of `text` as an unsigned 64-bit number in `base`: an optional sign, then
// digits only (no blanks, no prefix). After "-" each digit is subtracted, so only zeros
// stay in range; any step leaving 0..2^64-1 fails.
std::optional<std::uint64_t> parseUInt64(std::string_view text, unsigned base) {
  bool isNegative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    isNegative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty())
    return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = digitValue(c, base);
    if (!digit || value > kMax / base)
      return std::nullopt;
    value *= base;
    if (isNegative) {
      if (*digit > value)
        return std::nullopt;
      value -= *digit;
    } else {
      if (*digit > kMax - value)
        return std::nullopt;
      value += *digit;
    }
  }
  return value;
}

std::size_t graphemeCount(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  std::size_t count = 0;
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  for (utf8proc_ssize_t i = 0; i < size;) {
    utf8proc_int32_t cp = 0;
    auto length = utf8proc_iterate(bytes + i, size - i, &cp);
    if (length <= 0) {
      // A byte that starts no valid sequence reads as one character of its own.
      cp = 0xfffd;
      length = 1;
    }
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state))
      ++count;
    previous = cp;
    i += length;
  }
  return count;
}

std::string utf8(char32_t c) {
  utf8proc_uint8_t buffer[4];
  const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buffer);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace

const std::string& defaultTarvikUserId() {
  static const std::string id = DRV_DEFAULT_USER_ID;
  return id;
}

std::string normalizedTarvikUserId(std::string_view userId) {
  // Base 16 first: every decimal text is also a base-16 text, so base 10 only gives a
  // result for decimal ids too long for base 16 that still fit in 64 bits.
  for (const unsigned base : {16U, 10U}) {
    if (const auto number = parseUInt64(userId, base))
      return std::to_string(*number);
  }
  return "9" + leftPadded(userId, 8, U'0') + "9";
}

std::string leftPadded(std::string_view text, std::size_t toLength, char32_t pad) {
  const std::size_t length = graphemeCount(text);
  if (length >= toLength)
    return std::string(text);
  std::string result;
  const std::string padText = utf8(pad);
  for (std::size_t i = length; i < toLength; ++i)
    result += padText;
  return result + std::string(text);
}

}  // namespace drv
