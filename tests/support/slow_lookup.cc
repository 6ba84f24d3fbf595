/*
 * Builds the environment that preloads the slow lookup shim into a child process. Queries that
 * shim's counters in the current process by finding its exported functions with dlsym; each query
 * answers 0 or false when the shim is not loaded.
 */
#include "support/slow_lookup.h"

#include <dlfcn.h>

#include <cstdlib>

namespace drv::test {

std::vector<std::pair<std::string, std::string>> slowLookupEnvironment(
    std::chrono::milliseconds slowLookup) {
  const auto current = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  // The shim library's path.
  const std::string shim = DRV_SLOW_LOOKUP_SHIM;
  const std::string preload = current("LD_PRELOAD");
  // A sanitizer runtime refuses to start behind a preloaded library unless told not to.
  const std::string linkOrder = "verify_asan_link_order=0";
  const std::string asanOptions = current("ASAN_OPTIONS");
  // Each value extends the runner's own with ':', so existing preloads and sanitizer options still
  // apply.
  return {
      // The shim first, so that it comes before the C library's getaddrinfo.
      {"LD_PRELOAD", preload.empty() ? shim : shim + ":" + preload},
      {"ASAN_OPTIONS", asanOptions.empty() ? linkOrder : asanOptions + ":" + linkOrder},
      {"DRV_TEST_SLOW_LOOKUP_MS", std::to_string(slowLookup.count())},
  };
}

namespace {

using Count = int (*)();

// RTLD_DEFAULT searches the global scope, where a preloaded library's exported symbols are found.
Count shimCount(const char* name) { return reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, name)); }

int countOf(const char* name) {
  const Count count = shimCount(name);
  return count != nullptr ? count() : 0;
}

}  // namespace

bool isSlowLookupShimLoaded() { return shimCount("heldLookups") != nullptr; }

int heldLookups() { return countOf("heldLookups"); }

int endedLookups() { return countOf("endedLookups"); }

bool waitForEndedLookups(int count, std::chrono::milliseconds timeout) {
  using Wait = int (*)(int, long);
  const auto wait = reinterpret_cast<Wait>(::dlsym(RTLD_DEFAULT, "waitForEndedLookups"));
  // False without the shim; otherwise true only when at least `count` lookups ended within the
  // timeout.
  return wait != nullptr && wait(count, static_cast<long>(timeout.count())) >= count;
}

}  // namespace drv::test
