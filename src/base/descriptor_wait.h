#pragma once

namespace drv {

// Blocks until `fd` is ready for `events` (POLLIN, POLLOUT) or reports an error or hang-up,
// for descriptors a controller hands over in non-blocking mode. Returns 0, or the errno of
// a failed wait; the caller's next read or write tells what the descriptor has to say.
int waitUntilReady(int fd, short events);

}  // namespace drv
