#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// Written by hand: no JSON library decodes to our rules (lone surrogates and invalid UTF-8 become
// U+FFFD, duplicate keys apply in order, a byte-order mark fails, keys fold case).
//
// Records are bound through a list of fields; the same binding serves strict documents (unknown
// keys fail) and the lenient extension manifest (unknown keys are skipped).
namespace morvane::json {

enum class Mode { Strict, Lenient };

class Reader;

// One member of a record: its JSON key and how a value at the reader's cursor goes into it.
struct Field {
  std::string_view key;
  std::function<bool(Reader&)> decode;  // false only on a syntax error (decoding stops)
};
using Fields = std::vector<Field>;

// null leaves the text as it was.
Field textField(std::string_view key, std::string& out);
// Only an integer literal within signed 64 bits; null leaves the number as it was.
Field integerField(std::string_view key, int64_t& out);
// A list of texts; null empties it, a repeated key replaces it.
Field textListField(std::string_view key, std::vector<std::string>& out);
// A nested record decoded into the same storage each time the key occurs; null leaves it.
Field recordField(std::string_view key, std::function<Fields()> fields);

// A map of records; a repeated key merges, a repeated entry key replaces the entry whole, null
// empties the map. fieldsOf binds the members of one entry.
template <class T>
Field mapField(std::string_view key, std::map<std::string, T>& out,
               std::function<Fields(T&)> fieldsOf);

// Decodes one JSON document into a record: one value, then nothing but whitespace. The top-level
// value must be an object or null. Errors: the reader's own texts, or "invalid_json" for anything
// after the first value. isSyntaxError tells a malformed document from one of the wrong shape.
struct DecodeError {
  Error error;
  bool isSyntaxError = false;
};
std::expected<void, DecodeError> decodeDocument(std::string_view text, const Fields& fields,
                                                Mode mode);

// Deepest nesting of arrays and objects accepted; deeper input is an error, never a stack overflow.
inline constexpr int maxDepth = 512;

// The cursor over one document. Used by the field binders above.
class Reader {
 public:
  Reader(std::string_view text, Mode mode) : text_(text), mode_(mode) {}

  Mode mode() const { return mode_; }
  void skipWhitespace();
  bool atEnd() const { return pos_ >= text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }

  bool readNull();  // true when the value was null (and consumed)
  bool readString(std::string& out);
  bool readNumber(std::string_view& token, bool& isInteger);
  bool skipValue();
  bool readMembers(const Fields& fields);                               // an object into a record
  bool readEntries(const std::function<bool(std::string key)>& entry);  // an object as a map
  bool readElements(const std::function<bool()>& element);              // an array

  // A value of the wrong type or an unknown key: the first such error is kept and the value is
  // skipped, so decoding runs on to the end of the document.
  bool typeMismatch(std::string_view expected);
  void noteError(std::string text);

  bool syntaxError(std::string text);
  const std::string& firstSyntaxError() const { return syntax_; }
  const std::string& firstValueError() const { return valueError_; }

 private:
  bool expectLiteral(std::string_view literal);
  bool readHex4(uint32_t& value);
  bool enter();
  void leave() { --depth_; }

  std::string_view text_;
  Mode mode_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::string syntax_;
  std::string valueError_;
};

template <class T>
Field mapField(std::string_view key, std::map<std::string, T>& out,
               std::function<Fields(T&)> fieldsOf) {
  return Field{key, [&out, fieldsOf](Reader& reader) {
                 if (reader.readNull()) {
                   out.clear();
                   return true;
                 }
                 if (reader.peek() != '{') return reader.typeMismatch("object");
                 return reader.readEntries([&](std::string entryKey) {
                   T value{};
                   if (reader.readNull()) {
                     out[std::move(entryKey)] = std::move(value);
                     return true;
                   }
                   if (reader.peek() != '{') return reader.typeMismatch("object");
                   if (!reader.readMembers(fieldsOf(value))) return false;
                   out[std::move(entryKey)] = std::move(value);
                   return true;
                 });
               }};
}

}  // namespace morvane::json
