#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace drv {

class JsonNode;
class JsonWriter;

// The kind of a lift; kept from the configuration file, used by nothing else.
enum class LiftType { Universal, Passenger, Cargo };

// The file text: "UNIVERSAL", "PASSENGER", "CARGO".
std::string_view liftTypeText(LiftType type);
// The type whose text is exactly `text`, or none.
std::optional<LiftType> liftTypeFromText(std::string_view text);

// The lift group the driver serves, read once from the configuration file. The position
// of a lift in `lifts` is its elevator index on the server; the server numbers floors
// along combinedFloors(). Nothing about the content is checked: empty lists, repeated
// floors and shared ids are all kept as they stand.
struct LiftGroupConfiguration {
  struct Lift {
    std::string id;  // the lift id the controller uses
    std::string name;
    LiftType type = LiftType::Universal;
    std::vector<std::int64_t> allowed;  // real floors, part of the combined floor list
    std::vector<std::int64_t> tech;     // real floors, part of the combined floor list
    std::vector<std::int64_t> vip;      // real floors, not part of it
    std::vector<std::int64_t> lobby;    // real floors, not part of it
    bool operator==(const Lift&) const = default;
  };
  // A destination-dispatch panel.
  struct DDS {
    std::string id;  // sent to the server when a mask is shown here
    std::string name;
    std::int64_t floor = 0;          // the real floor the panel stands on
    std::vector<std::string> lifts;  // lift ids
    bool operator==(const DDS&) const = default;
  };

  // Every floor in some lift's `allowed` or `tech` list, once each, ascending.
  std::vector<std::int64_t> combinedFloors() const;
  // The lift at 0-based position `index` of `lifts`, or nullptr outside the list.
  const Lift* liftByIndex(std::int64_t index) const;

  bool operator==(const LiftGroupConfiguration&) const = default;

  std::vector<Lift> lifts;
  // None when the file gives none (missing or null); an empty array is an empty list.
  std::optional<std::vector<DDS>> panels = std::nullopt;
};

// Read key by key in field order; throw JsonError at the first key that fails.
LiftType fromJson(const JsonNode& node, std::type_identity<LiftType>);
LiftGroupConfiguration::Lift fromJson(const JsonNode& node,
                                      std::type_identity<LiftGroupConfiguration::Lift>);
LiftGroupConfiguration::DDS fromJson(const JsonNode& node,
                                     std::type_identity<LiftGroupConfiguration::DDS>);
LiftGroupConfiguration fromJson(const JsonNode& node, std::type_identity<LiftGroupConfiguration>);

// Written with the file's keys; "panels" is left out when there are none.
void toJson(JsonWriter& writer, LiftType type);
void toJson(JsonWriter& writer, const LiftGroupConfiguration::Lift& lift);
void toJson(JsonWriter& writer, const LiftGroupConfiguration::DDS& panel);
void toJson(JsonWriter& writer, const LiftGroupConfiguration& configuration);

}  // namespace drv
