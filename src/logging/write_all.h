#pragma once

#include <string_view>

namespace drv {

// Writes all of `bytes` to `fd`, going on after partial writes and interruptions.
// Returns false when the descriptor refuses them; the caller decides whether that matters.
bool writeAll(int fd, std::string_view bytes);

}  // namespace drv
