#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "logging/logger.h"

namespace drv {

class Service;

// The failure of a group whose service returned while no graceful shutdown was under way.
class ServiceFinishedUnexpectedly : public Error {
 public:
  explicit ServiceFinishedUnexpectedly(const std::string& serviceName);
};

// Runs long-lived services side by side, each on a thread of its own, until the group ends.
//
// SIGTERM starts a graceful shutdown: the services are asked to end one at a time, last in
// the list first, each waited for without a time limit. When a service returns while no
// shutdown is under way (or out of turn during one), or fails, the group cancels the others,
// waits for all of them and fails: with that service's failure, or with
// ServiceFinishedUnexpectedly. The group ends only after every service has ended.
class ServiceGroup {
 public:
  ServiceGroup(std::vector<Service*> services, const Logger& logger);

  // Blocks SIGTERM for the calling thread (the services' threads inherit that) and watches
  // for it through a signalfd, so it must be called before any other thread that must not
  // see SIGTERM is started. Returns after a graceful shutdown; throws the group's failure.
  void run();

 private:
  std::vector<Service*> services_;
  Logger logger_;
};

}  // namespace drv
