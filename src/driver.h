#pragma once

namespace drv {

struct Entrypoint;

// Start-up: builds the driver's long-lived objects in a fixed order from the command
// line, introduces the driver to the controller when it does not wait for "info", and
// runs the services. Returns when they end normally; throws the first failure of start-up
// or of the services.
void runDriver(const Entrypoint& entrypoint);

}  // namespace drv
