#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string_view>

namespace drv {

// What a running service may ask of the group that runs it: whether it has been cancelled
// or asked to shut down gracefully, and waits that either request cuts short.
class ServiceContext {
 public:
  ServiceContext();

  bool isCancelled() const { return cancel_.stop_requested(); }
  bool isShutdownRequested() const { return shutdown_.stop_requested(); }
  // True once the service should leave its loop: cancelled or asked to shut down.
  bool shouldStop() const { return wake_.stop_requested(); }

  // Stopped on cancellation only: hand it to operations that abandon work when cancelled
  // (an HTTP request in flight).
  std::stop_token cancellationToken() const { return cancel_.get_token(); }
  // Stopped on cancellation or on a graceful shutdown request: for waits that either ends.
  std::stop_token wakeToken() const { return wake_.get_token(); }

  // Sleeps for `duration` on the monotonic clock. Returns true when the time has passed,
  // false when a graceful shutdown request ended it (or came before it); throws
  // CancellationError when the service is cancelled.
  bool sleepFor(std::chrono::steady_clock::duration duration);

  // Called by the group.
  void requestShutdown();
  void cancel();

 private:
  std::stop_source cancel_;
  std::stop_source shutdown_;
  std::stop_source wake_;
  std::mutex mutex_;
  std::condition_variable_any sleeping_;
};

// A long-lived service run by a ServiceGroup on a thread of its own.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // Runs until the service ends. Returning is a normal end; a failure is thrown.
  virtual void run(ServiceContext& context) = 0;
};

}  // namespace drv
