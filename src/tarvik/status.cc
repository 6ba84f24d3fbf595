#include "tarvik/status.h"

namespace drv::Status {

Request fromJson(const JsonNode& node, std::type_identity<Request>) {
  const JsonObjectReader object = node.readObject();
  Request request;
  request.elevator = object.required<std::int64_t>("elevator");
  request.orders = object.optional<bool>("orders");
  return request;
}

void toJson(JsonWriter& writer, const Request& request) {
  writer.beginObject();
  writer.key("elevator");
  writer.value(request.elevator);
  if (request.orders) {
    writer.key("orders");
    writer.value(*request.orders);
  }
  writer.endObject();
}

DumpNode dumpNode(const Request& request) {
  return DumpNode::structure("Status.Request", {{"elevator", drv::dumpNode(request.elevator)},
                                                {"orders", drv::dumpNode(request.orders)}});
}

Response fromJson(const JsonNode& node, std::type_identity<Response>) {
  const JsonObjectReader object = node.readObject();
  return Response{object.required<std::vector<Tarvik::ElevatorState>>("elevators")};
}

void toJson(JsonWriter& writer, const Response& response) {
  writer.beginObject();
  writer.key("elevators");
  writer.beginArray();
  for (const auto& state : response.elevators)
    toJson(writer, state);
  writer.endArray();
  writer.endObject();
}

DumpNode dumpNode(const Response& response) {
  return DumpNode::structure("Status.Response", {{"elevators", drv::dumpNode(response.elevators)}});
}

}  // namespace drv::Status
