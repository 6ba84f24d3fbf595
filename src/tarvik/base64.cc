#include "tarvik/base64.h"

#include <cstdint>

namespace drv {

std::string base64Encoded(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Whole groups of three bytes become four characters each.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
    encoded += kAlphabet[group >> 18 & 0x3f];
    encoded += kAlphabet[group >> 12 & 0x3f];
    encoded += kAlphabet[group >> 6 & 0x3f];
    encoded += kAlphabet[group & 0x3f];
  }
  // One or two bytes left over are padded to a full quantum with "=".
  const std::size_t rest = bytes.size() - i;
  if (rest == 0)
    return encoded;
  std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
  if (rest == 2)
    group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
  encoded += kAlphabet[group >> 18 & 0x3f];
  encoded += kAlphabet[group >> 12 & 0x3f];
  encoded += rest == 2 ? kAlphabet[group >> 6 & 0x3f] : '=';
  encoded += '=';
  return encoded;
}

}  // namespace drv
