#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace drv::test {

// The environment that puts the slow lookup shim (slow_lookup_shim.cc) in front of
// getaddrinfo in a process of this build, with the lookup of a name ending in ".slow" held
// for `slowLookup`; the runner's own LD_PRELOAD and ASAN_OPTIONS are kept.
std::vector<std::pair<std::string, std::string>> slowLookupEnvironment(
    std::chrono::milliseconds slowLookup);

// Whether the shim is preloaded into this process.
bool isSlowLookupShimLoaded();
// The number of lookups the shim has held in this process, and of those that have ended;
// 0 when it is not preloaded.
int heldLookups();
int endedLookups();
// Waits until `count` held lookups have ended; false when `timeout` passes first.
bool waitForEndedLookups(int count, std::chrono::milliseconds timeout);

}  // namespace drv::test
