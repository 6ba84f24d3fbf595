/*
 * Pins down the exact text that dumpText renders for structures, variants, texts, collections and
 * failures by comparing whole strings, so indentation, line breaks and quoting are all checked.
 * Helpers build the floor and response shapes that the larger cases reuse. The table-driven tests
 * run each case under SCOPED_TRACE, so a failing case names itself.
 */
#include "logging/dump.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace drv {
namespace {

using Kids = std::vector<DumpNode::Child>;

// Three fields never fit the one-line rule, so each floor takes five lines in the request below.
DumpNode floorNode(std::int64_t number) {
  return DumpNode::structure("Tarvik.Floor", {{"number", dumpNode(number)},
                                              {"flag1", dumpNode(std::int64_t{1})},
                                              {"flag2", dumpNode(std::int64_t{0})}});
}

// One unlabelled payload child; it stays on the case's line only when it has no content of its own
// and its text has no line break.
DumpNode tarvikResponse(std::string caseName, DumpNode payload) {
  return DumpNode::variant("Tarvik.Response", std::move(caseName), {{std::nullopt, payload}});
}

TEST(Dump, CallRequestTakesFourteenLines) {
  const DumpNode request = DumpNode::structure(
      "Call.Request", {{"userId", dumpNode(std::string("0000001234"))},
                       {"userType", DumpNode::variant("Tarvik.UserType", "ordinary")},
                       {"sourceFloor", floorNode(1)},
                       {"destinationFloor", floorNode(3)}});
  // The fourteen lines are the outer open and close, two one-line fields, and five lines for each
  // floor. The nested variant drops its type name and shows only .ordinary.
  EXPECT_EQ(dumpText(request),
            "Call.Request(\n"
            "  userId: \"0000001234\",\n"
            "  userType: .ordinary,\n"
            "  sourceFloor: Tarvik.Floor(\n"
            "    number: 1,\n"
            "    flag1: 1,\n"
            "    flag2: 0\n"
            "  ),\n"
            "  destinationFloor: Tarvik.Floor(\n"
            "    number: 3,\n"
            "    flag1: 1,\n"
            "    flag2: 0\n"
            "  )\n"
            ")");
}

TEST(Dump, ServerAnswers) {
  struct Case {
    const char* name;
    DumpNode node;
    std::string_view text;
  };
  // An empty optional dumps as the scalar nil, which has no content, so the failure payload stays
  // on one line.
  const std::optional<std::string> noText;
  // A structure with a field, or an optional holding a value, counts as content and goes on its
  // own line. An empty structure and nil stay inline. The last case falls back to the failure's
  // description as text, and its apostrophe is escaped.
  const Case cases[] = {
      {"call accepted: the structure with a field goes on its own line",
       tarvikResponse("success", DumpNode::structure("Call.Response", {{"elevator", dumpNode(2)}})),
       "Tarvik.Response.success(\n"
       "  Call.Response(elevator: 2)\n"
       ")"},
      {"open panel accepted: an empty structure stays on the line",
       tarvikResponse("success", DumpNode::structure("OpenPanel.Response", {})),
       "Tarvik.Response.success(OpenPanel.Response())"},
      {"refusal without text", tarvikResponse("failure", dumpNode(noText)),
       "Tarvik.Response.failure(nil)"},
      {"refusal with text: the optional holding a value goes on its own line",
       tarvikResponse("failure", dumpNode(std::optional<std::string>("Lift is busy"))),
       "Tarvik.Response.failure(\n"
       "  \"Lift is busy\"\n"
       ")"},
      {"plain-text failure",
       dumpNode(std::make_exception_ptr(Error("Couldn't encode output message"))),
       R"("Couldn\'t encode output message")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpText(c.node), c.text);
  }
}

TEST(Dump, TextForms) {
  struct Case {
    std::string in;
    std::string_view out;
  };
  // A one-line text with a quote or a backslash is written raw, with one more '#' than the longest
  // run after any quote. In x"## y's that run is two, so three are used. A multi-line text needs
  // '#' only for a backslash or a triple quote. The seven-character string keeps its embedded NUL.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {std::string("t\tr\rn\0!", 7), R"("t\tr\rn\0!")"},     // the short escapes
      {"it's", R"("it\'s")"},                                // single quote gets a backslash
      {"\x01\x1b\x7f", R"("\u{1}\u{1B}\u{7F}")"},            // other control characters
      {"\xc2\x85", R"("\u{85}")"},                           // a C1 control character
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                    // beyond ASCII unchanged
      {R"(say "hi")", R"(#"say "hi""#)"},                    // a quote: raw between '#'s
      {R"(a\b)", R"(#"a\b"#)"},                              // a backslash alone: one '#'
      {R"(x"## y's)", R"(###"x"## y's"###)"},                // one more '#' than after a quote
      {"a\nb", "\"\"\"\na\nb\n\"\"\""},                      // several lines: no '#'
      {"a\"b\nc", "\"\"\"\na\"b\nc\n\"\"\""},                // a lone quote needs none
      {"a\\b\nc", "#\"\"\"\na\\b\nc\n\"\"\"#"},              // a backslash needs one
      {"x\"\"\"#y\nz", "##\"\"\"\nx\"\"\"#y\nz\n\"\"\"##"},  // three quotes and a '#'
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(dumpText(dumpNode(c.in)), c.out);
  }
}

TEST(Dump, OneLineRuleForSingleFields) {
  struct Case {
    const char* name;
    DumpNode node;
    std::string_view text;
  };
  // A lone field stays beside its label only when it has no content and its text is one line. A
  // list with an element, a present optional and a variant with payload have content. A multi-line
  // text fails on its line break. A labelled multi-line text is indented under its label,
  // including the empty line, while an unlabelled payload is not.
  const Case cases[] = {
      {"text field", DumpNode::structure("A", {{"name", dumpNode("x")}}), R"(A(name: "x"))"},
      {"bool field", DumpNode::structure("A", {{"isMoving", dumpNode(true)}}), "A(isMoving: true)"},
      {"variant field", DumpNode::structure("A", {{"direction", DumpNode::variant("D", "up")}}),
       "A(direction: .up)"},
      {"empty list field", DumpNode::structure("A", {{"items", dumpNode(std::vector<int>{})}}),
       "A(items: [])"},
      {"list with an element", DumpNode::structure("A", {{"items", dumpNode(std::vector<int>{7})}}),
       "A(\n"
       "  items: [\n"
       "    [0]: 7\n"
       "  ]\n"
       ")"},
      {"multi-line text field", DumpNode::structure("A", {{"text", dumpNode("a\n\nb")}}),
       "A(\n"
       "  text: \"\"\"\n"
       "    a\n"
       "    \n"
       "    b\n"
       "    \"\"\"\n"
       ")"},
      {"present optional field", DumpNode::structure("A", {{"orders", dumpNode(std::optional(1))}}),
       "A(\n"
       "  orders: 1\n"
       ")"},
      {"nested variant with payload",
       DumpNode::structure("A", {{"r", tarvikResponse("failure", DumpNode::nil())}}),
       "A(\n"
       "  r: .failure(nil)\n"
       ")"},
      {"unlabelled multi-line payload",
       DumpNode::variant("E", "failure", {{std::nullopt, dumpNode("a\nb")}}),
       "E.failure(\n"
       "  \"\"\"\n"
       "  a\n"
       "  b\n"
       "  \"\"\"\n"
       ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpText(c.node), c.text);
  }
}

TEST(Dump, Collections) {
  struct Case {
    const char* name;
    DumpNode node;
    std::string_view text;
  };
  // Map entries are labelled with their key's dump and sorted by that text, so "a" comes first. A
  // set sorts by element text, which puts 1 before 3. A tuple with two children goes multi-line
  // even though each element is one line.
  const Case cases[] = {
      {"empty list", dumpNode(std::vector<std::string>{}), "[]"},
      {"list of structures",
       dumpNode(std::vector<DumpNode>{DumpNode::structure("P", {{"id", dumpNode(1)}}),
                                      DumpNode::structure("P", {{"id", dumpNode(2)}})}),
       "[\n"
       "  [0]: P(id: 1),\n"
       "  [1]: P(id: 2)\n"
       "]"},
      {"empty map", DumpNode::map({}), "[:]"},
      {"map ordered by key text",
       DumpNode::map({{dumpNode("b"), dumpNode(2)}, {dumpNode("a"), dumpNode("x\ny")}}),
       "[\n"
       "  \"a\": \"\"\"\n"
       "    x\n"
       "    y\n"
       "    \"\"\",\n"
       "  \"b\": 2\n"
       "]"},
      {"set ordered by text", DumpNode::set({dumpNode(3), dumpNode(1)}),
       "Set([\n"
       "  1,\n"
       "  3\n"
       "])"},
      {"tuple", DumpNode::tuple({{std::nullopt, dumpNode(1)}, {"b", dumpNode(false)}}),
       "(\n"
       "  1,\n"
       "  b: false\n"
       ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpText(c.node), c.text);
  }
}

class DumpableFailure : public Error, public DumpableError {
 public:
  DumpableFailure() : Error("bad") {}
  DumpNode dumpNode() const override {
    // Inside this class the member dumpNode hides the free overloads, so the call must be
    // qualified.
    return DumpNode::variant("Failure", "bad", {{"code", drv::dumpNode(7)}});
  }
};

TEST(Dump, FailuresShowTheirOwnNode) {
  // A thrown int is neither dumpable nor a cancellation, so it falls to its description text.
  EXPECT_EQ(dumpText(dumpNode(std::make_exception_ptr(DumpableFailure()))), "Failure.bad(code: 7)");
  EXPECT_EQ(dumpText(dumpNode(std::make_exception_ptr(42))), R"("Unknown failure")");
}

TEST(Dump, ValueRendersTheSameTextEachTime) {
  const LogValue value = dump(std::vector<std::string>{"a", "b\"c"});
  const std::string expected =
      "[\n"
      "  [0]: \"a\",\n"
      "  [1]: #\"b\"c\"#\n"
      "]";
  // The value renders its held node on each request, so a second call must give the same text.
  EXPECT_EQ(value.text(), expected);
  EXPECT_EQ(value.text(), expected);
}

}  // namespace
}  // namespace drv
