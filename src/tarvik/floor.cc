/*
 * Maps Floor to and from its three-integer JSON array and into a dump tree. Reading first decodes
 * a list of integers, so a non-integer element fails as a type mismatch before the length is
 * tested.
 */
#include "tarvik/floor.h"

namespace drv::Tarvik {

Floor fromJson(const JsonNode& node, std::type_identity<Floor>) {
  const auto elements = node.read<std::vector<std::int64_t>>();
  // The length is checked after the read, so both [] and four elements fail here.
  if (elements.size() != 3)
    node.fail(JsonErrorKind::DataCorrupted, "Array must contain exactly 3 elements");
  return Floor{elements[0], elements[1], elements[2]};
}

void toJson(JsonWriter& writer, const Floor& floor) {
  writer.beginArray();
  writer.value(floor.number);
  writer.value(floor.flag1);
  writer.value(floor.flag2);
  writer.endArray();
}

DumpNode dumpNode(const Floor& floor) {
  return DumpNode::structure("Tarvik.Floor", {{"number", drv::dumpNode(floor.number)},
                                              {"flag1", drv::dumpNode(floor.flag1)},
                                              {"flag2", drv::dumpNode(floor.flag2)}});
}

}  // namespace drv::Tarvik
