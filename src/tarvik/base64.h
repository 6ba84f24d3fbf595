#pragma once

#include <string>
#include <string_view>

namespace drv {

// The Base64 form of `bytes` (RFC 4648 standard alphabet, "=" padding, no line breaks),
// as the basic authorization header needs it.
std::string base64Encoded(std::string_view bytes);

}  // namespace drv
