/*
 * Carries bool values from senders to a receiver through one shared, mutex-guarded queue. Values
 * come out in the order sent, and anything queued before a close is still delivered.
 */
#include "services/start_signal.h"

#include "services/service.h"

namespace drv {

StartSignal::StartSignal() : state_(std::make_shared<State>()) {}

StartSignal::Sender::~Sender() {
  // A moved-from sender holds no state, so it must not close the channel.
  if (state_)
    close();
}

void StartSignal::Sender::send(bool value) {
  {
    std::scoped_lock lock(state_->mutex);
    if (state_->isClosed)
      return;
    state_->values.push_back(value);
  }
  state_->changed.notify_all();
}

void StartSignal::Sender::close() {
  {
    std::scoped_lock lock(state_->mutex);
    state_->isClosed = true;
  }
  state_->changed.notify_all();
}

std::optional<bool> StartSignal::Receiver::receive(ServiceContext& context) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, context.wakeToken(),
                       [this] { return !state_->values.empty() || state_->isClosed; });
  // An empty queue here means the channel was closed or the wait was woken through the context's
  // token.
  if (state_->values.empty())
    return std::nullopt;
  const bool value = state_->values.front();
  state_->values.erase(state_->values.begin());
  return value;
}

}  // namespace drv
