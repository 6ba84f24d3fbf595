/*
 * Reads the controller's messages one at a time and dispatches each by its payload type. A move
 * first shows its destination on the panels of its departure floor, using the same path a
 * show_mask takes. It then maps both floors through floors_ to server floor numbers, sends a call
 * request and turns the returned elevator index into a lift id for an order message. A show_mask
 * maps its floors the same way and sends an open-panel request. The first info message also
 * releases the start signal held in continuation_.
 */
#include "services/input_reader_service.h"

#include <exception>
#include <string>
#include <variant>

#include "base/error.h"
#include "config/floor_mapping.h"
#include "console/console_input.h"
#include "console/console_output.h"
#include "kelvra/output_message.h"
#include "kelvra/user_id.h"
#include "logging/dump.h"
#include "tarvik/procedure.h"
#include "tarvik/tarvik_client.h"
#include "tarvik/user_type.h"

namespace drv {

namespace {

// Merges the lambdas below into one visitor. C++20 aggregate deduction makes a deduction guide
// unnecessary, and std::visit fails to compile if any payload alternative lacks a matching lambda.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Every floor sent to the server, for calls and masks alike, carries the fixed values 1 and 0 in
// its other two fields.
Tarvik::Floor tarvikFloor(std::int64_t serverFloorNumber) { return {serverFloorNumber, 1, 0}; }

LogValue::List decimalTexts(const std::vector<std::int64_t>& numbers) {
  LogValue::List texts;
  for (const std::int64_t n : numbers)
    texts.emplace_back(std::to_string(n));
  return texts;
}

}  // namespace

// floors_ is built from config_, not from the moved-from parameter; this works because config_ is
// declared before floors_ and is already filled.
InputReaderService::InputReaderService(StartSignal::Sender continuation,
                                       LiftGroupConfiguration config, ConsoleOutput& console,
                                       ConsoleInput& input, TarvikClient& client,
                                       const Logger& logger)
    : continuation_(std::move(continuation)),
      config_(std::move(config)),
      output_(console),
      input_(input),
      client_(client),
      logger_(logger),
      floors_(config_.combinedFloors()) {}

void InputReaderService::run(ServiceContext& context) {
  while (!context.shouldStop()) {
    try {
      std::optional<InputMessage> message = input_.readMessage<InputMessage>();
      // The end of input returns normally. The group treats that as a service finishing
      // unexpectedly unless a graceful shutdown has reached this service.
      if (!message)
        return;
      processMessage(*message, context);
    } catch (...) {
      // Any exception lands here. Once the context is cancelled, shouldStop() is true and the loop
      // ends before the next read.
      const std::exception_ptr failure = std::current_exception();
      if (logger_.isEnabled(LogLevel::Error))
        logger_.error("Message processing failed", {{"error", dump(failure)}});
      // When even this answer cannot be written, the service ends with that failure.
      output_.writeStdout(OutputMessage::error(describe(failure)));
    }
  }
}

void InputReaderService::processMessage(const InputMessage& message, ServiceContext& context) {
  std::visit(
      Overloaded{
          [this](const InputMessage::Info&) {
            // The reply goes first: when it fails, the signal stays for the next "info".
            output_.sendInfo();
            // Empty after the first info, so each later info is only answered; the reset keeps a
            // second value from being sent on the closed signal.
            if (continuation_) {
              continuation_->send(true);
              continuation_->close();
              continuation_.reset();
            }
          },
          [this](const InputMessage::Call&) { refuse(); },
          [this](const InputMessage::Send&) { refuse(); },
          [this](const InputMessage::Door&) { refuse(); },
          [&](const InputMessage::Move& move) { processMove(move, context); },
          [&](const InputMessage::ShowMask& showMask) { processShowMask(showMask, context); },
      },
      message.payload);
}

void InputReaderService::refuse() { output_.writeStdout(OutputMessage::error("Not implemented")); }

void InputReaderService::processMove(const InputMessage::Move& move, ServiceContext& context) {
  // Copies every panel on the departure floor, in configuration order. Having no panels configured
  // and having none on that floor both give an empty list.
  std::vector<LiftGroupConfiguration::DDS> departurePanels;
  if (config_.panels)
    for (const auto& panel : *config_.panels)
      if (panel.floor == move.departure)
        departurePanels.push_back(panel);

  if (!departurePanels.empty()) {
    if (logger_.isEnabled(LogLevel::Debug)) {
      LogValue::List ids;
      for (const auto& panel : departurePanels)
        ids.emplace_back(panel.id);
      logger_.debug("Displaying move mask on DDS",
                    {{"DDSs", std::move(ids)},
                     {"departure_floor", std::to_string(move.departure)},
                     {"destination_floor", std::to_string(move.destination)}});
    }
    try {
      // An empty userType compares unequal to Vip, so a move without a type takes the ordinary
      // path. A VIP with no panel on the departure floor never gets here and goes on to the call
      // below.
      if (move.userType == UserType::Vip) {
        // A VIP's destination goes to the first panel only, and that ends the move.
        signalPanels({departurePanels.front()}, move, context);
        return;
      }
      signalPanels(departurePanels, move, context);
    } catch (...) {
      // A panel that cannot be reached does not stop the call.
      if (logger_.isEnabled(LogLevel::Error))
        logger_.error("Error displaying move mask on DDSs",
                      {{"error", dump(std::current_exception())}});
    }
  }

  // A departure or destination not found in floors_ discards the move with a warning; nothing is
  // written to the controller.
  const std::optional<std::int64_t> source = serverFloorNumber(floors_, move.departure);
  if (!source) {
    logger_.warning(
        "No Tarvik index found for departure floor. Discarding move command.",
        {{"departure", std::to_string(move.departure)}, {"available", decimalTexts(floors_)}});
    return;
  }
  const std::optional<std::int64_t> destination = serverFloorNumber(floors_, move.destination);
  if (!destination) {
    logger_.warning(
        "No Tarvik index found for destination floor. Discarding move command.",
        {{"destination", std::to_string(move.destination)}, {"available", decimalTexts(floors_)}});
    return;
  }

  // A missing user id becomes the default id and a missing type becomes Ordinary; only a given id
  // is normalized.
  const Call::Request request{
      move.userId ? normalizedTarvikUserId(*move.userId) : defaultTarvikUserId(),
      tarvikUserType(move.userType.value_or(UserType::Ordinary)), tarvikFloor(*source),
      tarvikFloor(*destination)};
  const auto result = client_.call(procedures::call, request, context.cancellationToken());
  if (logger_.isEnabled(LogLevel::Debug))
    logger_.debug("Call request sent to Tarvik",
                  {{"request", dump(request)}, {"response", dump(result)}});

  // A refused call is only logged, unlike a refused open-panel request, which is also reported to
  // the controller.
  if (!result.isSuccess()) {
    logger_.error("Error sending call request to Tarvik",
                  {{"error", result.error().value_or("Unknown error")}});
    return;
  }
  const std::int64_t elevator = result.payload().elevator;
  // Null for an index that matches no configured lift; the warning then lists the configured lift
  // ids.
  const LiftGroupConfiguration::Lift* lift = config_.liftByIndex(elevator);
  if (!lift) {
    LogValue::List ids;
    for (const auto& configured : config_.lifts)
      ids.emplace_back(configured.id);
    logger_.warning("Received invalid elevator index from Tarvik",
                    {{"elevator", std::to_string(elevator)}, {"available", std::move(ids)}});
    return;
  }
  // The order carries the user id as received, not the normalized one sent to the server.
  output_.writeStdout(OutputMessage::order(
      {move.userId.value_or(defaultTarvikUserId()), lift->id, move.departure, move.destination}));
}

void InputReaderService::signalPanels(const std::vector<LiftGroupConfiguration::DDS>& panels,
                                      const InputMessage::Move& move, ServiceContext& context) {
  // All masks are built before any is sent. Each uses the departure as its main floor and holds
  // only the destination in its mask. An exception from one panel skips the panels after it.
  std::vector<InputMessage::ShowMask> masks;
  masks.reserve(panels.size());
  for (const auto& panel : panels)
    masks.push_back({move.userId.value_or(defaultTarvikUserId()),
                     move.userType.value_or(UserType::Ordinary),
                     panel.id,
                     move.departure,
                     {move.destination}});
  for (const auto& mask : masks)
    processShowMask(mask, context);
}

void InputReaderService::processShowMask(const InputMessage::ShowMask& showMask,
                                         ServiceContext& context) {
  // A main floor outside the floor list goes to the server as it is.
  const std::int64_t mainFloor =
      serverFloorNumber(floors_, showMask.mainFloor).value_or(showMask.mainFloor);
  // Mask floors not in floors_ are dropped with a warning. If every one is dropped, the request
  // still goes out with an empty list.
  std::vector<Tarvik::Floor> floorIdxs;
  for (const std::int64_t floor : showMask.mask) {
    if (const auto number = serverFloorNumber(floors_, floor)) {
      floorIdxs.push_back(tarvikFloor(*number));
      continue;
    }
    logger_.warning("No Tarvik index found for mask floor. Skipping floor",
                    {{"mask_floor", std::to_string(floor)}, {"available", decimalTexts(floors_)}});
  }

  const OpenPanel::Request request{normalizedTarvikUserId(showMask.userId),
                                   tarvikUserType(showMask.userType), mainFloor, showMask.panelId,
                                   std::move(floorIdxs)};
  const auto result = client_.call(procedures::openPanel, request, context.cancellationToken());
  if (logger_.isEnabled(LogLevel::Debug))
    logger_.debug("Call request sent to Tarvik",
                  {{"request", dump(request)}, {"response", dump(result)}});
  // Success writes nothing. A refusal is logged, and its text, or nil when the server gave none,
  // goes to the controller as an error.
  if (result.isSuccess())
    return;
  const std::string text = result.error().value_or("nil");
  logger_.error("open_pln request failed", {{"error", text}});
  output_.writeStdout(OutputMessage::error(text));
}

}  // namespace drv
