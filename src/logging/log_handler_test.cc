/*
 * Tests LogHandler's metadata through MergingHandler, which writes nothing and only exposes
 * mergedMetadata. A table of handler, provider and record maps checks that record beats provider
 * beats handler. A second test reads, replaces and removes single keys.
 */
#include "logging/log_handler.h"

#include <gtest/gtest.h>

namespace drv {
namespace {

// Shows the metadata a record would be written with.
class MergingHandler : public LogHandler {
 public:
  void log(const LogRecord&) override {}
  using LogHandler::mergedMetadata;
};

// Writes entries as key=value; in the map's own iteration order, which the expected strings
// follow.
std::string text(const LogMetadata& metadata) {
  std::string out;
  for (const auto& [key, value] : metadata)
    out += key + "=" + value.text() + ";";
  return out;
}

// The lambda keeps its own copy of the map, so every call returns the same entries.
LogMetadataProvider provide(LogMetadata metadata) {
  return [metadata = std::move(metadata)] {
    return metadata;
  };
}

TEST(LogHandler, MergesHandlerThenProviderThenRecord) {
  struct Case {
    const char* name;
    LogMetadata handler;
    LogMetadataProvider provider;
    LogMetadata record;
    std::string merged;
  };
  const Case cases[] = {
      {"nothing anywhere", {}, {}, {}, ""},
      {"the handler's alone", {{"a", "h"}}, {}, {}, "a=h;"},
      {"provider over handler", {{"a", "h"}, {"b", "h"}}, provide({{"a", "p"}}), {}, "a=p;b=h;"},
      {"record over provider", {}, provide({{"a", "p"}, {"b", "p"}}), {{"b", "r"}}, "a=p;b=r;"},
      {"record over handler", {{"a", "h"}}, {}, {{"a", "r"}}, "a=r;"},
      {"a provider that gives nothing", {{"a", "h"}}, provide({}), {}, "a=h;"},
      {"all three, keys shared and not",
       {{"a", "h"}, {"b", "h"}, {"c", "h"}},
       provide({{"b", "p"}, {"c", "p"}, {"d", "p"}}),
       {{"c", "r"}, {"e", "r"}},
       "a=h;b=p;c=r;d=p;e=r;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh handler per case keeps one case's metadata out of the next.
    MergingHandler handler;
    handler.setMetadata(c.handler);
    handler.setMetadataProvider(c.provider);
    EXPECT_EQ(text(handler.mergedMetadata(c.record)), c.merged);
  }
}

TEST(LogHandler, ReadsWritesAndRemovesOneMetadataKey) {
  MergingHandler handler;
  EXPECT_TRUE(handler.metadata().empty());
  EXPECT_FALSE(handler.metadataProvider());

  handler.setMetadataValue("a", "1");
  handler.setMetadataValue("b", "2");
  handler.setMetadataValue("a", "3");
  ASSERT_TRUE(handler.metadataValue("a"));
  EXPECT_EQ(handler.metadataValue("a")->text(), "3");
  EXPECT_FALSE(handler.metadataValue("c"));

  handler.setMetadataValue("a", std::nullopt);
  // Removing a key that was never set is allowed and changes nothing.
  handler.setMetadataValue("never set", std::nullopt);
  EXPECT_FALSE(handler.metadataValue("a"));
  EXPECT_EQ(text(handler.metadata()), "b=2;");

  // setMetadata replaces the whole map, so b is gone.
  handler.setMetadata({{"c", "4"}});
  EXPECT_EQ(text(handler.metadata()), "c=4;");
}

}  // namespace
}  // namespace drv
