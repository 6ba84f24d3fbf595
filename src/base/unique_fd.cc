/*
 * Move assignment and destruction both close the held descriptor through reset.
 */
#include "base/unique_fd.h"

#include <unistd.h>

#include <utility>

namespace drv {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Release runs first, so a self-move keeps the descriptor open.
  reset(other.release());
  return *this;
}

UniqueFd::~UniqueFd() { reset(); }

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = fd;
}

}  // namespace drv
