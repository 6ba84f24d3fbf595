#pragma once

#include <string>
#include <vector>

namespace drv::test {

// The lines of `text`, without their line feeds; a last line without one counts too.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace drv::test
