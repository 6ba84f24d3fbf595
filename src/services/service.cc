/*
 * A sleep waits on wake_, which both requestShutdown() and cancel() stop, so either one ends it at
 * once.
 */
#include "services/service.h"

#include "base/error.h"

namespace drv {

ServiceContext::ServiceContext() = default;

bool ServiceContext::sleepFor(std::chrono::steady_clock::duration duration) {
  if (duration > std::chrono::steady_clock::duration::zero()) {
    std::unique_lock lock(mutex_);
    // The predicate is always false, so the wait ends only on timeout or a wake_ stop, including
    // one made before the wait began.
    sleeping_.wait_for(lock, wake_.get_token(), duration, [] { return false; });
  }
  if (isCancelled())
    throw CancellationError();
  return !isShutdownRequested();
}

void ServiceContext::requestShutdown() {
  shutdown_.request_stop();
  wake_.request_stop();
}

void ServiceContext::cancel() {
  cancel_.request_stop();
  wake_.request_stop();
}

}  // namespace drv
