// A getaddrinfo for tests, put in front of the C library's with LD_PRELOAD: it holds the
// lookup of a name ending in ".slow" for DRV_TEST_SLOW_LOOKUP_MS milliseconds (30,000
// when unset) and of one ending in ".never" for a day, then answers 127.0.0.1 for either.
// Every other name goes to the C library's getaddrinfo unchanged.
//
// Each held lookup writes "lookup held: " and the name on a line of standard error when it
// starts, and counts itself in heldLookups() then and in endedLookups() when it ends, so a
// test knows that a lookup is under way or over; waitForEndedLookups() waits for the latter.
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

std::atomic<int> heldLookupCount{0};

// The lookups that have ended. Never destroyed: a lookup thread that nobody waits for may
// still end while the process exits.
struct Ended {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;  // guarded by mutex
};
Ended& ended() {
  static Ended& instance = *new Ended;
  return instance;
}

// How long the lookup of `name` is held; none for a name that is not held.
std::chrono::milliseconds holdFor(std::string_view name) {
  if (name.ends_with(".never"))
    return std::chrono::hours(24);
  if (!name.ends_with(".slow"))
    return std::chrono::milliseconds(0);
  const char* text = std::getenv("DRV_TEST_SLOW_LOOKUP_MS");
  return std::chrono::milliseconds(text != nullptr ? std::atol(text) : 30'000);
}

void hold(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  timespec left{static_cast<time_t>(seconds.count()),
                static_cast<long>((duration - seconds).count()) * 1'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

extern "C" {

// The number of lookups held so far.
__attribute__((visibility("default"))) int heldLookups() { return heldLookupCount.load(); }
// The number of held lookups that have ended so far.
__attribute__((visibility("default"))) int endedLookups() {
  const std::scoped_lock lock(ended().mutex);
  return ended().count;
}

// Waits until `count` held lookups have ended, or `timeoutMs` has passed; the number ended.
__attribute__((visibility("default"))) int waitForEndedLookups(int count, long timeoutMs) {
  Ended& state = ended();
  std::unique_lock lock(state.mutex);
  state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&state, count] { return state.count >= count; });
  return state.count;
}

__attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                       const addrinfo* hints, addrinfo** result) {
  static const auto next = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (next == nullptr)
    return EAI_SYSTEM;
  const std::chrono::milliseconds duration =
      node != nullptr ? holdFor(node) : std::chrono::milliseconds(0);
  if (duration.count() == 0)
    return next(node, service, hints, result);

  ++heldLookupCount;
  const std::string line = "lookup held: " + std::string(node) + "\n";
  static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
  hold(duration);
  addrinfo loopback{};
  if (hints != nullptr)
    loopback = *hints;
  loopback.ai_family = AF_INET;
  loopback.ai_flags |= AI_NUMERICHOST;
  const int status = next("127.0.0.1", service, &loopback, result);
  Ended& state = ended();
  {
    const std::scoped_lock lock(state.mutex);
    ++state.count;
  }
  state.changed.notify_all();
  return status;
}

}  // extern "C"
