#include "codec.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(Base64, DecodesByItsRules) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", ""},
      {"YWJj", "abc"},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"QQ==", "A"},
      {"QR==", "A"},  // spare low bits need not be zero
      {"YW\r\nJj\n", "abc"},
      {"\nYQ==\r\n", "a"},
      {"YWJ", std::nullopt},       // ends inside a group
      {"YQ=", std::nullopt},       // padding incomplete
      {"YQ", std::nullopt},        // padding missing
      {"Y===", std::nullopt},      // too much padding
      {"=YWJ", std::nullopt},      // padding first
      {"YQ==YQ==", std::nullopt},  // data after the padded end
      {"YQ=a", std::nullopt},      // data after padding inside a group
      {"YW Jj", std::nullopt},     // a space
      {"YW\tJj", std::nullopt},    // a tab
      {"YW-j", std::nullopt},      // URL-safe alphabet
      {"YWJj=", std::nullopt},     // surplus padding
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decodeBase64(text), expected) << text;
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(encodeBase64(""), "");
  EXPECT_EQ(encodeBase64("a"), "YQ==");
  EXPECT_EQ(encodeBase64("abc"), "YWJj");
  EXPECT_EQ(decodeBase64(encodeBase64(std::string(33, '\xfe'))), std::string(33, '\xfe'));
}

TEST(Hex, AcceptsBothCasesAndNothingElse) {
  EXPECT_EQ(decodeHex("00ffAb"), std::string("\x00\xff\xab", 3));
  EXPECT_EQ(decodeHex(""), "");
  for (const char* bad : {"0", "0g", "0 0", "0x00", "abc"})
    EXPECT_EQ(decodeHex(bad), std::nullopt) << bad;
  EXPECT_EQ(encodeHexLower("\x01\xab"), "01ab");
}

}  // namespace
}  // namespace morvane
