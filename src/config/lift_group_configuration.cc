/*
 * Reads and writes the lift group configuration as JSON and answers two lookups on it. Each
 * fromJson overload reads an object key by key through JsonObjectReader and nests into the
 * overload for that key's type, so a failure stops at the first bad key. Each toJson overload
 * writes the same keys back through JsonWriter in the same order. LiftType texts come from one
 * table that serves both directions.
 */
#include "config/lift_group_configuration.h"

#include <array>
#include <set>
#include <utility>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace drv {

namespace {

// Entries follow the enum's declaration order, because liftTypeText picks an entry by the enum's
// underlying value; reordering either side would mislabel lifts.
constexpr std::array<std::pair<LiftType, std::string_view>, 3> kLiftTypeTexts = {{
    {LiftType::Universal, "UNIVERSAL"},
    {LiftType::Passenger, "PASSENGER"},
    {LiftType::Cargo, "CARGO"},
}};

// Writes `key`, then its floors as one array. Empty lists are written too, so every lift keeps all
// four keys.
void writeFloors(JsonWriter& writer, std::string_view key,
                 const std::vector<std::int64_t>& floors) {
  writer.key(key);
  writer.beginArray();
  for (const auto floor : floors)
    writer.value(floor);
  writer.endArray();
}

}  // namespace

std::string_view liftTypeText(LiftType type) {
  return kLiftTypeTexts[static_cast<std::size_t>(type)].second;
}

// The comparison is exact, so case matters: "Universal" and "universal" both give none.
std::optional<LiftType> liftTypeFromText(std::string_view text) {
  for (const auto& [type, typeText] : kLiftTypeTexts)
    if (typeText == text)
      return type;
  return std::nullopt;
}

// std::set drops repeats and sorts ascending, so lists {3, 1, 2} and {0} with {5, 3} give {0, 1,
// 2, 3, 5}. Only allowed and tech floors are added.
std::vector<std::int64_t> LiftGroupConfiguration::combinedFloors() const {
  std::set<std::int64_t> floors;
  for (const auto& lift : lifts) {
    floors.insert(lift.allowed.begin(), lift.allowed.end());
    floors.insert(lift.tech.begin(), lift.tech.end());
  }
  return {floors.begin(), floors.end()};
}

// The negative check comes first, so only non-negative values reach the unsigned comparison with
// size().
const LiftGroupConfiguration::Lift* LiftGroupConfiguration::liftByIndex(std::int64_t index) const {
  if (index < 0 || static_cast<std::uint64_t>(index) >= lifts.size())
    return nullptr;
  return &lifts[static_cast<std::size_t>(index)];
}

// An unlisted text goes to failInvalidEnumText, which the tests show ending in a DataCorrupted
// JsonError at the "type" key. The dereference of type is therefore only reached when it holds a
// value.
LiftType fromJson(const JsonNode& node, std::type_identity<LiftType>) {
  const std::string text = node.readString();
  const auto type = liftTypeFromText(text);
  if (!type)
    node.failInvalidEnumText("LiftType", text);
  return *type;
}

// Keys the struct does not name are ignored, and every named key is required. So a lift without
// "vip" fails even when it carries all the others.
LiftGroupConfiguration::Lift fromJson(const JsonNode& node,
                                      std::type_identity<LiftGroupConfiguration::Lift>) {
  const JsonObjectReader object = node.readObject();
  LiftGroupConfiguration::Lift lift;
  lift.id = object.required<std::string>("id");
  lift.name = object.required<std::string>("name");
  lift.type = object.required<LiftType>("type");
  lift.allowed = object.required<std::vector<std::int64_t>>("allowed");
  lift.tech = object.required<std::vector<std::int64_t>>("tech");
  lift.vip = object.required<std::vector<std::int64_t>>("vip");
  lift.lobby = object.required<std::vector<std::int64_t>>("lobby");
  return lift;
}

LiftGroupConfiguration::DDS fromJson(const JsonNode& node,
                                     std::type_identity<LiftGroupConfiguration::DDS>) {
  const JsonObjectReader object = node.readObject();
  LiftGroupConfiguration::DDS panel;
  panel.id = object.required<std::string>("id");
  panel.name = object.required<std::string>("name");
  panel.floor = object.required<std::int64_t>("floor");
  panel.lifts = object.required<std::vector<std::string>>("lifts");
  return panel;
}

LiftGroupConfiguration fromJson(const JsonNode& node, std::type_identity<LiftGroupConfiguration>) {
  const JsonObjectReader object = node.readObject();
  LiftGroupConfiguration configuration;
  configuration.lifts = object.required<std::vector<LiftGroupConfiguration::Lift>>("lifts");
  // "panels" alone is optional: a missing or null key leaves none, while an empty array gives an
  // empty list.
  configuration.panels = object.optional<std::vector<LiftGroupConfiguration::DDS>>("panels");
  return configuration;
}

void toJson(JsonWriter& writer, LiftType type) { writer.value(liftTypeText(type)); }

void toJson(JsonWriter& writer, const LiftGroupConfiguration::Lift& lift) {
  writer.beginObject();
  writer.key("id");
  writer.value(lift.id);
  writer.key("name");
  writer.value(lift.name);
  writer.key("type");
  toJson(writer, lift.type);
  writeFloors(writer, "allowed", lift.allowed);
  writeFloors(writer, "tech", lift.tech);
  writeFloors(writer, "vip", lift.vip);
  writeFloors(writer, "lobby", lift.lobby);
  writer.endObject();
}

void toJson(JsonWriter& writer, const LiftGroupConfiguration::DDS& panel) {
  writer.beginObject();
  writer.key("id");
  writer.value(panel.id);
  writer.key("name");
  writer.value(panel.name);
  writer.key("floor");
  writer.value(panel.floor);
  writer.key("lifts");
  writer.beginArray();
  for (const auto& lift : panel.lifts)
    writer.value(lift);
  writer.endArray();
  writer.endObject();
}

void toJson(JsonWriter& writer, const LiftGroupConfiguration& configuration) {
  writer.beginObject();
  writer.key("lifts");
  writer.beginArray();
  for (const auto& lift : configuration.lifts)
    toJson(writer, lift);
  writer.endArray();
  // Leaving the key out for none, while writing [] for an empty list, lets a decode of this output
  // give back an equal configuration.
  if (configuration.panels) {
    writer.key("panels");
    writer.beginArray();
    for (const auto& panel : *configuration.panels)
      toJson(writer, panel);
    writer.endArray();
  }
  writer.endObject();
}

}  // namespace drv
