#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace drv {

// The ten-digit user id that stands in for a "move" naming no user; fixed at build time.
const std::string& defaultTarvikUserId();

// The server's user id for a controller user id: the number the id spells in base 16,
// else in base 10, written in decimal; an id that is neither becomes "9", the id padded
// with zeros on the left to 8 characters, "9".
std::string normalizedTarvikUserId(std::string_view userId);

// `text` with copies of `pad` in front up to `toLength` characters, counted as a reader
// sees them (extended grapheme clusters); a text that long or longer comes back unchanged.
std::string leftPadded(std::string_view text, std::size_t toLength, char32_t pad);

}  // namespace drv
