/*
 * Waits on one descriptor with poll and no timeout, retrying interrupted waits.
 */
#include "base/descriptor_wait.h"

#include <poll.h>

#include <cerrno>

namespace drv {

int waitUntilReady(int fd, short events) {
  pollfd watched = {fd, events, 0};
  while (::poll(&watched, 1, -1) < 0) {
    if (errno != EINTR)
      return errno;
  }
  return 0;
}

}  // namespace drv
