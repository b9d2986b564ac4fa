/*
 * Tests the JSON reader in its two modes. In strict mode a json::Fields table binds each expected
 * key to a member of a Sample, mapField builds a fresh table for each map entry through
 * entryFields, and decodeDocument fills the bound members in place. decodeSample returns the
 * outcome, the error text and the Sample as it was left, so a test can inspect values even after a
 * refusal. In lenient mode, decodeManifest fills a Manifest, ignoring unknown keys while still
 * refusing wrong types and bad syntax.
 */
#include "json_read.h"

#include <gtest/gtest.h>

#include <map>

#include "config.h"
#include "manifest.h"

namespace morvane {
namespace {

// A record shaped like the program's own: a text, an integer and a map of records.
struct Entry {
  std::string path;
  std::string browser;
};
struct Sample {
  std::string action;
  int64_t size = 0;
  std::map<std::string, Entry> targets;
};

// Binds the two keys to the given Entry; mapField calls it again for each entry it decodes, so
// every entry gets its own bindings.
json::Fields entryFields(Entry& e) {
  return {json::textField("path", e.path), json::textField("browser", e.browser)};
}

struct Decoded {
  bool ok;
  std::string error;
  Sample value;
};

Decoded decodeSample(std::string_view text) {
  Sample s;
  json::Fields fields{json::textField("action", s.action), json::integerField("size", s.size),
                      json::mapField<Entry>("targets", s.targets, entryFields)};
  // Strict mode refuses unknown keys; decodeManifest below is the lenient counterpart.
  auto result = json::decodeDocument(text, fields, json::Mode::Strict);
  // The Sample is returned even on failure, holding whatever was decoded before the refusal.
  return {result.has_value(), result ? "" : result.error().error.text, s};
}

struct StrictCase {
  const char* name;
  std::string input;
  bool ok;
  std::string action = "";
  int64_t size = 0;
};

TEST(StrictJson, DecodesOrRefusesDocuments) {
  // Keys match without regard to case: the long s folds to s, but the Kelvin sign does not, so
  // that key is unknown and refused. A later duplicate replaces an earlier value, a null leaves it
  // alone, integers must be plain and fit in int64, and the top level must be an object or null.
  const StrictCase cases[] = {
      {"empty object", "{}", true},
      {"empty object then whitespace", "{} \n\t\r", true},
      {"top-level null", "null", true},
      {"exact key", R"({"action":"status"})", true, "status"},
      {"key in capitals", R"({"ACTION":"status"})", true, "status"},
      {"key with long s folds to s", "{\"\xC5\xBFize\":7}", true, "", 7},
      {"key with Kelvin sign does not fold to s", "{\"\xE2\x84\xAAize\":7}", false},
      {"key spelled with a unicode escape", R"({"\u0061ction":"update"})", true, "update"},
      {"last duplicate wins", R"({"action":"status","action":"update"})", true, "update"},
      {"null keeps earlier value", R"({"action":"status","action":null})", true, "status"},
      {"negative integer", R"({"size":-1})", true, "", -1},
      {"largest integer", R"({"size":9223372036854775807})", true, "", INT64_MAX},
      {"integer out of range", R"({"size":9223372036854775808})", false},
      {"fraction for integer", R"({"size":1.0})", false},
      {"exponent for integer", R"({"size":1e3})", false},
      {"string for integer", R"({"size":"1"})", false},
      {"number for string", R"({"action":1})", false},
      {"unknown key", R"({"action":"status","extra":1})", false},
      {"unknown key inside a map entry", R"({"targets":{"a":{"path":"/x","more":1}}})", false},
      {"top-level array", "[]", false},
      {"top-level string", R"("status")", false},
      {"top-level number", "1", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"lone brace", "{", false},
      {"trailing comma", R"({"action":"status",})", false},
      {"single quotes", "{'action':'status'}", false},
      {"control character in string", "{\"action\":\"a\x01\"}", false},
      {"leading zero", R"({"size":01})", false},
      {"comment", "{} // x", false},
  };
  for (const StrictCase& c : cases) {
    Decoded d = decodeSample(c.input);
    EXPECT_EQ(d.ok, c.ok) << c.name << ": " << d.error;
    // Values are checked only where a decode was both expected to succeed and did.
    if (c.ok && d.ok) {
      EXPECT_EQ(d.value.action, c.action) << c.name;
      EXPECT_EQ(d.value.size, c.size) << c.name;
    }
  }
}

TEST(StrictJson, TellsEndOfInputFromTrailingData) {
  // Empty or blank input reports "EOF", a document cut short reports "unexpected EOF", and
  // anything after a complete value, even whitespace followed by more text, reports invalid_json.
  EXPECT_EQ(decodeSample("").error, "EOF");
  EXPECT_EQ(decodeSample(" \n ").error, "EOF");
  EXPECT_EQ(decodeSample("{").error, "unexpected EOF");
  for (const char* trailing : {"{}{}", "{} {}", "{}x", "{}{", "{} null", "{}]"}) {
    EXPECT_EQ(decodeSample(trailing).error, "invalid_json") << trailing;
  }
}

TEST(StrictJson, ReplacesInvalidTextWithReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  // Each invalid byte becomes one U+FFFD, so a two-byte overlong form gives two; an unpaired
  // surrogate escape becomes one U+FFFD, while the character after it is kept; a proper pair
  // becomes one four-byte character.
  const std::pair<std::string, std::string> cases[] = {
      {"\"a\xFF"
       "b\"",
       "a" + fffd + "b"},
      {"\"\xC0\xAF\"", fffd + fffd},              // overlong form, byte by byte
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},   // encoded surrogate
      {R"("\ud800")", fffd},                      // lone high surrogate
      {R"("\udc00x")", fffd + "x"},               // lone low surrogate
      {R"("\ud800\u0041")", fffd + "A"},          // high surrogate before a non-surrogate
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a pair
      {"\"\xE5\x90\x8C\"", "\xE5\x90\x8C"},       // valid UTF-8 unchanged
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
  };
  for (const auto& [literal, expected] : cases) {
    Decoded d = decodeSample("{\"action\":" + literal + "}");
    ASSERT_TRUE(d.ok) << literal << ": " << d.error;
    EXPECT_EQ(d.value.action, expected) << literal;
  }
}

TEST(StrictJson, MergesRepeatedMapsAndReplacesRepeatedEntriesWhole) {
  // The two "targets" members merge key by key: a survives from the first, c comes from the
  // second, and b is taken whole from the second, so its path is emptied.
  Decoded d = decodeSample(R"({"targets":{"a":{"path":"/a","browser":"chrome"},"b":{"path":"/b"}},)"
                           R"( "targets":{"b":{"browser":"edge"},"c":{"path":"/c"}}})");
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.value.targets.size(), 3u);
  EXPECT_EQ(d.value.targets["a"].path, "/a");
  EXPECT_EQ(d.value.targets["b"].path, "");  // the later entry replaced the earlier one whole
  EXPECT_EQ(d.value.targets["b"].browser, "edge");

  // A null for a map clears everything decoded into it before.
  Decoded removed = decodeSample(R"({"targets":{"a":{}},"targets":null})");
  ASSERT_TRUE(removed.ok);
  EXPECT_TRUE(removed.value.targets.empty());
}

TEST(StrictJson, RefusesDeepNestingWithoutOverflowingTheStack) {
  // 200000 levels must be refused by a depth limit, not by the stack running out.
  std::string deep = "{\"action\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  EXPECT_FALSE(decodeSample(deep).ok);
  std::string shallow = "{\"extra\":" + std::string(100, '[') + std::string(100, ']') + "}";
  // At 100 levels nesting is within limits, so the refusal names the unknown key instead.
  EXPECT_EQ(decodeSample(shallow).error, "json: unknown field \"extra\"");
}

TEST(LenientJson, IgnoresUnknownKeysButNotWrongTypes) {
  Manifest m;
  // Unknown keys and their values are skipped, "Name" matches name, a repeated array is replaced
  // by the last one, and a repeated record is decoded into the same record, so the empty later
  // background keeps the worker.
  ASSERT_TRUE(decodeManifest(
      R"({"manifest_version":3,"Name":"n","icons":{"16":"a.png"},"content_scripts":[{"js":["x"]}],)"
      R"("permissions":["storage"],"permissions":["cookies","nativeMessaging"],)"
      R"("background":{"service_worker":"background.js"},"background":{}})",
      m));
  EXPECT_EQ(m.ManifestVersion, 3);
  EXPECT_EQ(m.Name, "n");
  EXPECT_EQ(m.Permissions, (std::vector<std::string>{"cookies", "nativeMessaging"}));
  EXPECT_EQ(m.Background.Worker, "background.js");  // a repeated record decodes into the same one

  // Ignoring unknown keys does not loosen typing: a string, a fraction or an exponent for an
  // integer, a scalar for a list or record, a top-level array, a byte-order mark and a trailing
  // comma are still refused.
  for (const char* wrong :
       {R"({"manifest_version":"3"})", R"({"manifest_version":3.0})", R"({"manifest_version":3e0})",
        R"({"permissions":"storage"})", R"({"permissions":[1]})", R"({"background":"x"})",
        R"({"background":{"service_worker":1}})", "[]", "\xEF\xBB\xBF{}", R"({"a":1,})"}) {
    Manifest ignored;
    EXPECT_FALSE(decodeManifest(wrong, ignored)) << wrong;
  }
}

TEST(LenientJson, NullEmptiesListsAndKeepsOtherFields) {
  Manifest m;
  // A null list is emptied, while a null string or record keeps the value decoded before it.
  ASSERT_TRUE(decodeManifest(
      R"({"version":"1.0","version":null,"permissions":["storage"],"permissions":null,)"
      R"("background":{"service_worker":"background.js"},"background":null})",
      m));
  EXPECT_EQ(m.Version, "1.0");
  EXPECT_TRUE(m.Permissions.empty());
  EXPECT_EQ(m.Background.Worker, "background.js");
}

TEST(LenientJson, MalformedDocumentLeavesRecordEmpty) {
  Manifest m;
  // A syntax error leaves the record untouched; the version is not decoded from the text ahead of
  // the error.
  EXPECT_FALSE(decodeManifest(R"({"version":"2.0","name":)", m));
  EXPECT_EQ(m.Version, "");
  Manifest typed;
  // A type error, unlike a syntax error, leaves the fields decoded before it in place.
  EXPECT_FALSE(decodeManifest(R"({"version":"2.0","manifest_version":"3"})", typed));
  EXPECT_EQ(typed.Version, "2.0");  // a wrong type still leaves what was decoded
}

}  // namespace
}  // namespace morvane
