#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "support/fake_http_server.h"

namespace drv::test {

// A small lift group behind a FakeHttpServer: it answers "status" with every elevator,
// accepts "call_elv" by sending the nearest lift to the departure floor and then to the
// destination, and accepts every "open_pnl". Lifts move one floor per step and hold their
// doors open for one step at each stop; time advances when a status request arrives.
class LiftSimulator {
 public:
  LiftSimulator(FakeHttpServer& server, int liftCount, std::int64_t floorCount,
                std::chrono::milliseconds step);

 private:
  struct Lift {
    std::int64_t floor = 1;
    bool isGoingUp = true;
    bool isMoving = false;
    bool isDoorOpen = false;
    std::deque<std::int64_t> stops;
  };

  FakeHttpServer::Response answer(const FakeHttpServer::Request& request);
  FakeHttpServer::Response status();
  FakeHttpServer::Response call(const std::string& requestText);
  void advance();
  void step(Lift& lift);

  std::int64_t floorCount_;
  std::chrono::milliseconds step_;
  std::mutex mutex_;
  std::vector<Lift> lifts_;  // guarded by mutex_
  std::chrono::steady_clock::time_point lastStep_;
};

}  // namespace drv::test
