#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace drv {

class ServiceContext;

// The one-way channel that lets the poller start: the input reader holds the sending end
// and fires it on the controller's first "info"; the poller waits on the receiving end.
// Sending never waits (the buffer is unbounded).
class StartSignal {
  struct State;

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) = default;
    Sender& operator=(Sender&&) = default;
    ~Sender();  // a dropped sender closes the channel

    void send(bool value);
    void close();

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // The next value, or none when the channel is closed without one, or when `context`
    // is cancelled or asked to shut down while waiting.
    std::optional<bool> receive(ServiceContext& context);

   private:
    std::shared_ptr<State> state_;
  };

  StartSignal();
  Sender sender() { return Sender(state_); }
  Receiver receiver() { return Receiver(state_); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<bool> values;
    bool isClosed = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace drv
