#pragma once

#include <string>

namespace drv {

// The C library's description of an errno value, safe to call from any thread.
std::string errnoText(int error);

}  // namespace drv
