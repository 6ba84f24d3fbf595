#pragma once

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace drv::test {

// Both ends of a pipe(2), closed on destruction; close one early with end.reset().
struct Pipe {
  Pipe();

  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// Writes all of `bytes` to `fd`; throws when the descriptor refuses them.
void writeAll(int fd, std::string_view bytes);
// Everything readable from `fd` until its end of file.
std::string readToEnd(int fd);

}  // namespace drv::test
