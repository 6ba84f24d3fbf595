/*
 * Reads and writes the open-panel records as JSON and dump trees. The request maps its fields to
 * keys, with a pnl prefix for the panel and the mask; the mask is an array of Floor arrays. The
 * response carries nothing, so reading accepts any node and writing gives an empty object.
 */
#include "tarvik/open_panel.h"

namespace drv::OpenPanel {

Request fromJson(const JsonNode& node, std::type_identity<Request>) {
  const JsonObjectReader object = node.readObject();
  Request request;
  request.userId = object.required<std::string>("user_id");
  request.userType = object.required<Tarvik::UserType>("user_type");
  request.mainFloor = object.required<std::int64_t>("main_floor");
  request.panelId = object.required<std::string>("pnl_id");
  // Each mask element must be a three-integer floor array; an empty array gives an empty mask.
  request.mask = object.required<std::vector<Tarvik::Floor>>("pnl_mask");
  return request;
}

void toJson(JsonWriter& writer, const Request& request) {
  writer.beginObject();
  writer.key("user_id");
  writer.value(request.userId);
  writer.key("user_type");
  toJson(writer, request.userType);
  writer.key("main_floor");
  writer.value(request.mainFloor);
  writer.key("pnl_id");
  writer.value(request.panelId);
  writer.key("pnl_mask");
  writer.beginArray();
  // An empty mask still writes the key, with [] as its value.
  for (const auto& floor : request.mask)
    toJson(writer, floor);
  writer.endArray();
  writer.endObject();
}

DumpNode dumpNode(const Request& request) {
  return DumpNode::structure("OpenPanel.Request", {{"userId", drv::dumpNode(request.userId)},
                                                   {"userType", dumpNode(request.userType)},
                                                   {"mainFloor", drv::dumpNode(request.mainFloor)},
                                                   {"panelId", drv::dumpNode(request.panelId)},
                                                   {"mask", drv::dumpNode(request.mask)}});
}

// The node is never inspected, so even an answer that is not an object reads as accepted.
Response fromJson(const JsonNode&, std::type_identity<Response>) { return Response{}; }

void toJson(JsonWriter& writer, const Response&) {
  writer.beginObject();
  writer.endObject();
}

DumpNode dumpNode(const Response&) { return DumpNode::structure("OpenPanel.Response", {}); }

}  // namespace drv::OpenPanel
