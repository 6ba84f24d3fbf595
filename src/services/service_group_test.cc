#include "services/service_group.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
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

// Waits until asked to end, then notes why and returns (or throws, when told to).
class WaitingService : public Service {
 public:
  WaitingService(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
  std::string_view name() const override { return name_; }
  void run(ServiceContext& context) override {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, context.wakeToken(), [] { return false; });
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
  // Block SIGTERM here first, as run() does, so the signal waits for the group's signalfd.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &set, nullptr), 0);
  ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
  group.run();
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"Second shut down", "First shut down"}));
}

TEST(StartSignal, DeliversValueThenEndsAtClose) {
  StartSignal signal;
  auto sender = signal.sender();
  auto receiver = signal.receiver();
  ServiceContext context;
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
  std::jthread stopper([&context] { context.requestShutdown(); });
  EXPECT_EQ(receiver.receive(context), std::nullopt);
}

TEST(ServiceContext, SleepEndsAtOnceOnShutdownAndThrowsOnCancel) {
  ServiceContext shutDown;
  shutDown.requestShutdown();
  EXPECT_FALSE(shutDown.sleepFor(std::chrono::hours(1)));
  ServiceContext cancelled;
  cancelled.cancel();
  EXPECT_THROW(cancelled.sleepFor(std::chrono::hours(1)), CancellationError);
  ServiceContext running;
  EXPECT_TRUE(running.sleepFor(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace drv
