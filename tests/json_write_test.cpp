/*
 * Checks the JSON writer by comparing whole output strings. escaped() runs appendQuoted alone, and
 * the layout test builds one document through chained Writer calls before take() returns it.
 */
#include "json_write.h"

#include <gtest/gtest.h>

namespace morvane::json {
namespace {

// Starts from an empty string, so each expected value includes the surrounding quotes that
// appendQuoted adds.
std::string escaped(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

TEST(JsonWriter, EscapesExactly) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain/path", R"("plain/path")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xFF"
       "a\xC3",
       R"("\ufffda\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"同步\x7f", "\"同步\x7f\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escaped(in), out) << out;
}

TEST(JsonWriter, WritesCompactAndIndentedLayouts) {
  auto build = [](Writer::Layout layout) {
    Writer w(layout);
    w.beginObject().member("a", "x").member("n", int64_t{-3}).member("t", true);
    w.key("list").beginArray().text("1").text("2").endArray();
    w.key("empty").beginObject().endObject();
    w.key("none").beginArray().endArray();
    w.endObject();
    return w.take();
  };
  EXPECT_EQ(build(Writer::Layout::Compact),
            R"({"a":"x","n":-3,"t":true,"list":["1","2"],"empty":{},"none":[]})");
  EXPECT_EQ(build(Writer::Layout::Indented),
            "{\n  \"a\": \"x\",\n  \"n\": -3,\n  \"t\": true,\n  \"list\": [\n    \"1\",\n"
            "    \"2\"\n  ],\n  \"empty\": {},\n  \"none\": []\n}");
}

}  // namespace
}  // namespace morvane::json
