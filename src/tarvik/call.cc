/*
 * Reads and writes the call records as JSON objects and builds their dump trees. Each field maps
 * to one snake_case key, and reading demands every key. Floors go through the Floor array form, so
 * each floor must be a three-integer array.
 */
#include "tarvik/call.h"

namespace drv::Call {

// Keys may come in any order; a missing key makes required throw.
Request fromJson(const JsonNode& node, std::type_identity<Request>) {
  const JsonObjectReader object = node.readObject();
  Request request;
  request.userId = object.required<std::string>("user_id");
  request.userType = object.required<Tarvik::UserType>("user_type");
  request.sourceFloor = object.required<Tarvik::Floor>("source_floor");
  request.destinationFloor = object.required<Tarvik::Floor>("destination_floor");
  return request;
}

// Keys are written in declaration order; the user type and the floors delegate to their own toJson
// overloads.
void toJson(JsonWriter& writer, const Request& request) {
  writer.beginObject();
  writer.key("user_id");
  writer.value(request.userId);
  writer.key("user_type");
  toJson(writer, request.userType);
  writer.key("source_floor");
  toJson(writer, request.sourceFloor);
  writer.key("destination_floor");
  toJson(writer, request.destinationFloor);
  writer.endObject();
}

DumpNode dumpNode(const Request& request) {
  // Plain values need drv::dumpNode spelled out, because an unqualified dumpNode here finds only
  // the overloads in this namespace.
  return DumpNode::structure("Call.Request",
                             {{"userId", drv::dumpNode(request.userId)},
                              {"userType", dumpNode(request.userType)},
                              {"sourceFloor", dumpNode(request.sourceFloor)},
                              {"destinationFloor", dumpNode(request.destinationFloor)}});
}

// Only "elevator" is read, so any other key in the answer is ignored.
Response fromJson(const JsonNode& node, std::type_identity<Response>) {
  const JsonObjectReader object = node.readObject();
  return Response{object.required<std::int64_t>("elevator")};
}

void toJson(JsonWriter& writer, const Response& response) {
  writer.beginObject();
  writer.key("elevator");
  writer.value(response.elevator);
  writer.endObject();
}

DumpNode dumpNode(const Response& response) {
  return DumpNode::structure("Call.Response", {{"elevator", drv::dumpNode(response.elevator)}});
}

}  // namespace drv::Call
