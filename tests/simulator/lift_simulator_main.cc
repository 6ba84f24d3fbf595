// lift-simulator: serves a small simulated lift group on 127.0.0.1 for trying the driver
// by hand. Prints the server URL as its first line, then serves until standard input
// closes or SIGINT or SIGTERM arrives.
//
//   lift-simulator [lifts] [floors] [step-milliseconds]
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "support/fake_http_server.h"
#include "support/lift_simulator.h"

namespace {

long argument(int argc, char** argv, int index, long fallback) {
  return index < argc ? std::strtol(argv[index], nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's threads start
  const int signalFd = signalfd(-1, &signals, 0);

  drv::test::FakeHttpServer server;
  drv::test::LiftSimulator simulator(server, static_cast<int>(argument(argc, argv, 1, 3)),
                                     argument(argc, argv, 2, 8),
                                     std::chrono::milliseconds(argument(argc, argv, 3, 1500)));
  std::cout << server.baseUrl() << "/api" << std::endl;

  pollfd fds[] = {{signalFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  while (poll(fds, 2, -1) > 0) {
    if (fds[0].revents != 0)
      break;
    if (fds[1].revents != 0) {
      char buffer[256];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
        break;
    }
  }
  return 0;
}
