#pragma once

#include <cstdint>
#include <vector>

#include "kelvra/output_message.h"

namespace drv {

class Logger;
struct LiftGroupConfiguration;
namespace Status {
struct Response;
}

// The controller's lift states for the server's elevator states, in the server's order.
// An elevator whose server floor number is not 1..floors.size() is dropped with an error
// record; one whose index names no configured lift gets the index in decimal as its id.
std::vector<OutputMessage::State> kelvraState(const Status::Response& response,
                                              const LiftGroupConfiguration& config,
                                              const std::vector<std::int64_t>& floors,
                                              const Logger& logger);

}  // namespace drv
