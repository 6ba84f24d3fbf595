/*
 * Runs each service on its own thread through a ServiceRun, which records the outcome and bumps a
 * shared eventfd when the service ends. run() waits on that eventfd and on a SIGTERM signalfd, and
 * each wake-up scans all runs for ends not yet seen. The first failure, or an end outside the
 * shutdown order, cancels every service. SIGTERM asks the last service to end, and each orderly
 * end passes the request one index down. All threads are joined before the group returns or
 * rethrows the first failure.
 */
#include "services/service_group.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/errno_text.h"
#include "base/unique_fd.h"
#include "services/service.h"

namespace drv {

ServiceFinishedUnexpectedly::ServiceFinishedUnexpectedly(const std::string& serviceName)
    : Error("A service has finished unexpectedly. Service: " + serviceName) {}

namespace {

// One service's run on its own thread. When the service ends, the outcome is stored and the
// group's eventfd is bumped so the group wakes up.
class ServiceRun {
 public:
  ServiceRun(Service& service, int endedFd) : service_(service), endedFd_(endedFd) {}

  ServiceContext& context() { return context_; }
  Service& service() { return service_; }
  void start() {
    // The thread captures this, so a ServiceRun must not move while it runs; the group ensures
    // this by holding each one through a unique_ptr.
    thread_ = std::jthread([this] { runService(); });
  }
  void join() {
    if (thread_.joinable())
      thread_.join();
  }

  // Whether the service has ended, and how; taken once by the group.
  bool hasEnded() {
    std::scoped_lock lock(mutex_);
    return hasEnded_;
  }
  std::exception_ptr failure() {
    std::scoped_lock lock(mutex_);
    return failure_;
  }

 private:
  void runService() {
    std::exception_ptr failure;
    try {
      service_.run(context_);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      // The outcome is stored under the lock before the eventfd write, so the woken group finds
      // hasEnded already set.
      std::scoped_lock lock(mutex_);
      hasEnded_ = true;
      failure_ = failure;
    }
    const std::uint64_t one = 1;
    // The eventfd counter cannot overflow with two services; a failed write would only
    // delay the group until the next event, so there is nothing to handle.
    [[maybe_unused]] const auto written = ::write(endedFd_, &one, sizeof one);
  }

  Service& service_;
  int endedFd_;
  ServiceContext context_;
  std::mutex mutex_;
  bool hasEnded_ = false;
  std::exception_ptr failure_;
  std::jthread thread_;  // last: joined before the members it uses go away
};

UniqueFd blockAndWatchSigterm() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  // SIGTERM must be blocked for the signalfd to receive it; otherwise its default action would end
  // the process.
  if (int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0)
    throw Error("Couldn't block SIGTERM: " + errnoText(error));
  UniqueFd fd(::signalfd(-1, &set, SFD_CLOEXEC));
  if (!fd.isOpen())
    throw Error("Couldn't watch SIGTERM: " + errnoText(errno));
  return fd;
}

enum class Event { ServiceEnded, Sigterm };

Event waitForEvent(int signalFd, int endedFd) {
  pollfd fds[] = {{signalFd, POLLIN, 0}, {endedFd, POLLIN, 0}};
  while (true) {
    // An infinite timeout; interrupted waits are retried.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      throw Error("Service group couldn't wait: " + errnoText(errno));
    }
    // Ends are checked first, so a pending SIGTERM waits for the next poll. Reading the eventfd
    // resets its counter to zero and folds several ends into one event, so the caller scans every
    // run.
    if (fds[1].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(endedFd, &count, sizeof count);
      return Event::ServiceEnded;
    }
    if (fds[0].revents != 0) {
      signalfd_siginfo info;
      [[maybe_unused]] const auto got = ::read(signalFd, &info, sizeof info);
      return Event::Sigterm;
    }
  }
}

}  // namespace

ServiceGroup::ServiceGroup(std::vector<Service*> services, const Logger& logger)
    : services_(std::move(services)), logger_(logger.withSource("ServiceGroup")) {}

void ServiceGroup::run() {
  UniqueFd signalFd = blockAndWatchSigterm();
  UniqueFd endedFd(::eventfd(0, EFD_CLOEXEC));
  if (!endedFd.isOpen())
    throw Error("Service group couldn't create its event: " + errnoText(errno));

  std::vector<std::unique_ptr<ServiceRun>> runs;
  for (Service* service : services_)
    runs.push_back(std::make_unique<ServiceRun>(*service, endedFd.get()));
  logger_.debug("Starting service group");
  for (auto& run : runs) {
    logger_.debug("Starting service", {{"service", std::string(run->service().name())}});
    run->start();
  }

  // Kept apart from hasEnded so that each end is handled exactly once.
  std::vector<bool> isSeenEnded(runs.size(), false);
  std::exception_ptr groupFailure;
  bool isFailing = false;
  // During a graceful shutdown, the index of the service being waited for.
  std::optional<std::size_t> shuttingDown;

  // Called only while not yet failing, so only the first failure is kept; later ones are logged
  // and dropped.
  const auto failGroup = [&](std::exception_ptr failure) {
    isFailing = true;
    groupFailure = std::move(failure);
    for (auto& run : runs)
      run->context().cancel();
  };
  const auto askToEnd = [&](std::size_t index) {
    shuttingDown = index;
    logger_.debug("Asking service to shut down",
                  {{"service", std::string(runs[index]->service().name())}});
    runs[index]->context().requestShutdown();
  };
  const auto allEnded = [&] {
    for (bool ended : isSeenEnded)
      if (!ended)
        return false;
    return true;
  };

  while (!allEnded()) {
    const Event event = waitForEvent(signalFd.get(), endedFd.get());
    if (event == Event::Sigterm) {
      // SIGTERM is ignored once the group is failing or a shutdown is under way. With no services,
      // allEnded() is true at once, so size() - 1 cannot underflow here.
      if (!isFailing && !shuttingDown) {
        logger_.debug("Received SIGTERM, starting graceful shutdown");
        askToEnd(runs.size() - 1);
      }
      continue;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (isSeenEnded[i] || !runs[i]->hasEnded())
        continue;
      isSeenEnded[i] = true;
      const std::string name(runs[i]->service().name());
      if (auto failure = runs[i]->failure()) {
        logger_.debug("Service failed", {{"service", name}, {"error", describe(failure)}});
        if (!isFailing)
          failGroup(failure);
        continue;
      }
      logger_.debug("Service finished", {{"service", name}});
      if (isFailing)
        continue;
      // False when no shutdown is under way, since an empty optional equals no index.
      if (shuttingDown == i) {
        // The next one down the list that is still running is asked next.
        std::optional<std::size_t> next;
        // Walks down from i - 1 to 0 without unsigned wrap: with three services and index 2 done,
        // j tries 1 and then 0. If none is left, nobody is asked and the loop ends once all are
        // seen.
        for (std::size_t j = i; j-- > 0;)
          if (!isSeenEnded[j]) {
            next = j;
            break;
          }
        if (next)
          askToEnd(*next);
        continue;
      }
      // Reached for an end while no shutdown is under way, or for a service other than the one
      // asked, such as index 0 returning while index 1 is being waited for.
      failGroup(std::make_exception_ptr(ServiceFinishedUnexpectedly(name)));
    }
  }
  for (auto& run : runs)
    run->join();
  logger_.debug("Service group ended");
  // Rethrown unchanged, so a service's own exception reaches the caller as it was thrown.
  if (groupFailure)
    std::rethrow_exception(groupFailure);
}

}  // namespace drv
