/*
 * Drives ServiceGroup with services that record in a Journal how they were asked to end. The tests
 * cover an unexpected return, a failure, the SIGTERM order and an out-of-turn return, and also
 * check StartSignal delivery and ServiceContext sleeps.
 */
#include "services/service_group.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_handler.h"
#include "services/service.h"
#include "services/start_signal.h"

namespace drv {
namespace {

class NullHandler : public LogHandler {
 public:
  void log(const LogRecord&) override {}
};

// The Critical level and a handler that drops every record keep the group's debug logging out of
// the test output.
Logger quietLogger() { return Logger("test", std::make_shared<NullHandler>(), LogLevel::Critical); }

// Records the order in which services are asked to end, and how.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::scoped_lock lock(mutex);
    entries.push_back(std::move(entry));
  }
};

// False when a long while passes first: a faulty group then fails the test, not hangs it.
bool waitUntilStopped(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  // The predicate is always false, so the wait ends only when stop is requested or after 20
  // seconds.
  never.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
  return stop.stop_requested();
}

// Sends SIGTERM to the calling thread, blocked first as run() blocks it, so the signal
// waits for the group's signalfd.
void raiseBlockedSigterm() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  // Blocking first leaves the signal pending on this thread, where the group's signalfd later
  // reads it; run() blocking it again changes nothing.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &set, nullptr), 0);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
}

// Waits until asked to end, then notes why and returns.
class WaitingService : public Service {
 public:
  WaitingService(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
  std::string_view name() const override { return name_; }
  void run(ServiceContext& context) override {
    // wakeToken() stops on shutdown and on cancel alike; isCancelled() then tells the two apart.
    if (!waitUntilStopped(context.wakeToken()))
      journal_.add(name_ + " never stopped");
    else
      journal_.add(name_ + (context.isCancelled() ? " cancelled" : " shut down"));
  }

 private:
  std::string name_;
  Journal& journal_;
};

class ReturningService : public Service {
 public:
  std::string_view name() const override { return "Returning"; }
  void run(ServiceContext&) override {}
};

class FailingService : public Service {
 public:
  std::string_view name() const override { return "Failing"; }
  void run(ServiceContext&) override { throw Error("broken"); }
};

TEST(ServiceGroup, ServiceThatReturnsFailsTheGroupAndCancelsTheOther) {
  Journal journal;
  WaitingService waiting("Waiting", journal);
  ReturningService returning;
  // The returning service ends at once with no shutdown under way, so the group cancels Waiting
  // and fails naming Returning.
  ServiceGroup group({&returning, &waiting}, quietLogger());
  try {
    group.run();
    FAIL() << "the group must fail";
  } catch (const ServiceFinishedUnexpectedly& e) {
    EXPECT_NE(std::string(e.what()).find("A service has finished unexpectedly."),
              std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Returning"), std::string::npos);
  }
  EXPECT_EQ(journal.entries, std::vector<std::string>{"Waiting cancelled"});
}

TEST(ServiceGroup, FailurePassesThroughUnchanged) {
  Journal journal;
  WaitingService waiting("Waiting", journal);
  FailingService failing;
  // The exact what() text shows that the service's own Error is rethrown, not wrapped.
  ServiceGroup group({&waiting, &failing}, quietLogger());
  try {
    group.run();
    FAIL() << "the group must fail";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "broken");
  }
  EXPECT_EQ(journal.entries, std::vector<std::string>{"Waiting cancelled"});
}

TEST(ServiceGroup, SigtermShutsDownLastServiceFirst) {
  Journal journal;
  WaitingService first("First", journal);
  WaitingService second("Second", journal);
  ServiceGroup group({&first, &second}, quietLogger());
  // The SIGTERM is already pending when run() starts polling. The group therefore asks Second, the
  // last, at once, and asks First only after Second returns.
  raiseBlockedSigterm();
  group.run();
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"Second shut down", "First shut down"}));
}

// When asked to end, lets `early` go and stays until it is cancelled.
class HandingOverService : public Service {
 public:
  HandingOverService(std::stop_source early, Journal& journal)
      : early_(std::move(early)), journal_(journal) {}
  std::string_view name() const override { return "HandingOver"; }
  void run(ServiceContext& context) override {
    // This first wait ends on the shutdown request. Releasing Early then makes it return while
    // this service is still the one being waited for.
    waitUntilStopped(context.wakeToken());
    early_.request_stop();
    // Only the group's cancel, after Early's out-of-turn end, ends this second wait.
    const bool isCancelled = waitUntilStopped(context.cancellationToken());
    journal_.add(isCancelled ? "HandingOver cancelled" : "HandingOver never cancelled");
  }

 private:
  std::stop_source early_;
  Journal& journal_;
};

// Returns once let go, whether or not it has been asked to end.
class EarlyService : public Service {
 public:
  explicit EarlyService(std::stop_token letGo) : letGo_(std::move(letGo)) {}
  std::string_view name() const override { return "Early"; }
  void run(ServiceContext&) override { waitUntilStopped(letGo_); }

 private:
  std::stop_token letGo_;
};

TEST(ServiceGroup, ServiceThatReturnsOutOfTurnDuringShutdownFailsTheGroup) {
  Journal journal;
  std::stop_source letGo;
  EarlyService early(letGo.get_token());
  HandingOverService last(letGo, journal);
  // Early is first in the list, so its return is out of turn while the group waits for the last
  // service.
  ServiceGroup group({&early, &last}, quietLogger());
  raiseBlockedSigterm();
  try {
    group.run();
    FAIL() << "the group must fail";
  } catch (const ServiceFinishedUnexpectedly& e) {
    EXPECT_NE(std::string(e.what()).find("Early"), std::string::npos) << e.what();
  }
  EXPECT_EQ(journal.entries, std::vector<std::string>{"HandingOver cancelled"});
}

TEST(StartSignal, DeliversValueThenEndsAtClose) {
  StartSignal signal;
  auto sender = signal.sender();
  auto receiver = signal.receiver();
  ServiceContext context;
  // A false value is still delivered; only after it does close() make receive() return nullopt.
  sender.send(false);
  sender.close();
  EXPECT_EQ(receiver.receive(context), std::optional<bool>(false));
  EXPECT_EQ(receiver.receive(context), std::nullopt);
}

TEST(StartSignal, WaitEndsOnShutdownRequest) {
  StartSignal signal;
  auto sender = signal.sender();
  auto receiver = signal.receiver();
  ServiceContext context;
  // The shutdown request, made from another thread, ends the wait with no value sent; the jthread
  // joins at the end of the test.
  std::jthread stopper([&context] { context.requestShutdown(); });
  EXPECT_EQ(receiver.receive(context), std::nullopt);
}

TEST(ServiceContext, SleepEndsAtOnceOnShutdownAndThrowsOnCancel) {
  ServiceContext shutDown;
  shutDown.requestShutdown();
  // A shutdown made before the sleep returns false at once instead of waiting an hour.
  EXPECT_FALSE(shutDown.sleepFor(std::chrono::hours(1)));
  ServiceContext cancelled;
  cancelled.cancel();
  EXPECT_THROW(cancelled.sleepFor(std::chrono::hours(1)), CancellationError);
  ServiceContext running;
  // A zero duration skips the wait and still returns true.
  EXPECT_TRUE(running.sleepFor(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace drv
