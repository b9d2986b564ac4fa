/*
 * Decodes JSON text in one forward pass over a string_view and binds object members to caller
 * storage through Field callbacks. Reader holds the cursor, the nesting depth and two first-error
 * slots. Syntax errors stop decoding by returning false up every call. Value errors (wrong type,
 * unknown key, number out of range) are only recorded, and the offending value is skipped.
 * decodeDocument drives the top level and turns the two slots into a DecodeError. Each field maker
 * tests for null first, then checks the opening character before handing the value to the matching
 * read function.
 */
#include "json_read.h"

#include <charconv>

#include "utf8.h"

namespace morvane::json {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive key match by simple case folding. Field keys are ASCII, so the only non-ASCII
// letters that can match are those that fold to ASCII: U+017F (long s) and U+212A (Kelvin sign).
bool keyFoldsTo(std::string_view jsonKey, std::string_view fieldKey) {
  // Walks fieldKey one ASCII character at a time while i moves through jsonKey by one byte, or by
  // the two or three bytes of a folding letter. For example, a Kelvin sign followed by "ey"
  // against "key" consumes 3+1+1 bytes and ends with i equal to the size, so it matches.
  size_t i = 0;
  for (char want : fieldKey) {
    if (i >= jsonKey.size()) return false;
    const char lowerWant = asciiLower(want);
    if (static_cast<unsigned char>(jsonKey[i]) < 0x80) {
      if (asciiLower(jsonKey[i]) != lowerWant) return false;
      ++i;
    } else if (lowerWant == 's' && jsonKey.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (lowerWant == 'k' && jsonKey.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  // Every field character matched, but leftover bytes would make the JSON key longer, so "keys"
  // does not match "key".
  return i == jsonKey.size();
}

const Field* findField(const Fields& fields, std::string_view key) {
  // An exact match wins over a folded one. With fields "name" and "Name", the key "Name" binds the
  // second field even though it also folds to the first.
  for (const Field& field : fields)
    if (field.key == key) return &field;
  for (const Field& field : fields)
    if (keyFoldsTo(key, field.key)) return &field;
  return nullptr;
}

}  // namespace

void Reader::skipWhitespace() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

bool Reader::syntaxError(std::string text) {
  // Only the first text is kept. Returning false lets callers write "return syntaxError(...)" to
  // stop decoding.
  if (syntax_.empty()) syntax_ = std::move(text);
  return false;
}

void Reader::noteError(std::string text) {
  if (valueError_.empty()) valueError_ = std::move(text);
}

bool Reader::typeMismatch(std::string_view expected) {
  noteError("json: cannot decode value into " + std::string(expected));
  // Returns the result of skipValue, so a mismatch ends decoding only if the skipped value is
  // itself malformed.
  return skipValue();
}

bool Reader::enter() {
  // Depth is counted before the container's content is read. leave() undoes it only on success,
  // which is enough because any failure stops the whole decode.
  if (++depth_ > maxDepth) return syntaxError("json: exceeded max depth");
  return true;
}

bool Reader::expectLiteral(std::string_view literal) {
  // Near the end of input, a correct prefix is reported as EOF and anything else as a bad
  // character. For "true", a trailing "tr" gives unexpected EOF and "tx" gives invalid character.
  if (text_.size() - pos_ < literal.size()) {
    if (text_.substr(pos_) == literal.substr(0, text_.size() - pos_))
      return syntaxError("unexpected EOF");
    return syntaxError("invalid character in literal");
  }
  if (text_.substr(pos_, literal.size()) != literal)
    return syntaxError("invalid character in literal");
  pos_ += literal.size();
  return true;
}

bool Reader::readNull() {
  skipWhitespace();
  if (peek() != 'n') return false;
  // A malformed literal is reported by the syntax check of the caller's skipValue().
  if (text_.substr(pos_, 4) != "null") return false;
  pos_ += 4;
  return true;
}

bool Reader::readHex4(uint32_t& value) {
  // Reads exactly four hex digits in either case, most significant first, so "00e9" yields 0xE9.
  // pos_ moves only after all four are valid.
  if (text_.size() - pos_ < 4) return syntaxError("unexpected EOF");
  value = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text_[pos_ + i];
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return syntaxError("invalid character in \\u escape");
    value = value * 16 + digit;
  }
  pos_ += 4;
  return true;
}

bool Reader::readString(std::string& out) {
  skipWhitespace();
  if (atEnd()) return syntaxError("unexpected EOF");
  if (text_[pos_] != '"') return syntaxError("invalid character, expected string");
  ++pos_;
  out.clear();
  for (;;) {
    if (atEnd()) return syntaxError("unexpected EOF");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    // Raw bytes below 0x20, a literal newline included, must appear escaped inside a JSON string.
    if (c < 0x20) return syntaxError("invalid control character in string");
    if (c == '\\') {
      ++pos_;
      if (atEnd()) return syntaxError("unexpected EOF");
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t unit;
          if (!readHex4(unit)) return false;
          uint32_t codePoint = unit;
          if (unit >= 0xD800 && unit <= 0xDFFF) {
            codePoint = utf8::replacement;
            // A high surrogate followed by an escaped low one forms a pair; anything else
            // leaves a lone surrogate, which becomes U+FFFD.
            if (unit < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
              size_t save = pos_;
              pos_ += 2;
              uint32_t low;
              // A malformed second escape is a syntax error even though the first escape was
              // valid.
              if (!readHex4(low)) return false;
              if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
              } else {
                // The second escape is not a low surrogate. The cursor goes back so that escape is
                // read again on its own, and the high one becomes U+FFFD.
                pos_ = save;
              }
            }
          }
          utf8::append(out, codePoint);
          break;
        }
        default:
          return syntaxError("invalid escape in string");
      }
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    // A valid multi-byte sequence is copied as is. Each byte for which validSequenceLength reports
    // 0 becomes one U+FFFD, so two stray bytes give two replacement characters.
    size_t length = utf8::validSequenceLength(text_.substr(pos_));
    if (length == 0) {
      utf8::append(out, utf8::replacement);
      ++pos_;
    } else {
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }
}

// Scans the number grammar without converting it: optional minus, a single 0 or a run of digits,
// then an optional fraction and exponent, either of which clears isInteger. token views the
// document text. After a leading 0 the scan stops, so in "012" the token is "0" and the caller
// rejects the "1" that follows.
bool Reader::readNumber(std::string_view& token, bool& isInteger) {
  skipWhitespace();
  const size_t start = pos_;
  isInteger = true;
  if (peek() == '-') ++pos_;
  // A lone "-" at the end is EOF, while "-x" falls to the invalid-character branch.
  if (atEnd()) return syntaxError("unexpected EOF");
  if (text_[pos_] == '0') {
    ++pos_;
  } else if (isDigit(text_[pos_])) {
    while (!atEnd() && isDigit(text_[pos_])) ++pos_;
  } else {
    return syntaxError("invalid character in numeric literal");
  }
  if (peek() == '.') {
    isInteger = false;
    ++pos_;
    if (atEnd()) return syntaxError("unexpected EOF");
    if (!isDigit(text_[pos_])) return syntaxError("invalid character after decimal point");
    while (!atEnd() && isDigit(text_[pos_])) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    isInteger = false;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (atEnd()) return syntaxError("unexpected EOF");
    if (!isDigit(text_[pos_])) return syntaxError("invalid character in exponent");
    while (!atEnd() && isDigit(text_[pos_])) ++pos_;
  }
  token = text_.substr(start, pos_ - start);
  return true;
}

bool Reader::readElements(const std::function<bool()>& element) {
  skipWhitespace();
  // Callers arrive only with the cursor on '[', having checked it through peek() or skipValue's
  // switch, so the bracket is consumed without looking.
  ++pos_;  // '['
  if (!enter()) return false;
  skipWhitespace();
  if (peek() == ']') {
    ++pos_;
    leave();
    return true;
  }
  for (;;) {
    // The callback must consume exactly one value. A false return is a syntax error and ends the
    // array at once, without leave().
    if (!element()) return false;
    skipWhitespace();
    if (atEnd()) return syntaxError("unexpected EOF");
    char c = text_[pos_++];
    if (c == ']') break;
    // A trailing comma fails, because the next element call meets ']' and rejects it as a value.
    if (c != ',') return syntaxError("invalid character after array element");
  }
  leave();
  return true;
}

bool Reader::readEntries(const std::function<bool(std::string key)>& entry) {
  skipWhitespace();
  ++pos_;  // '{'
  if (!enter()) return false;
  skipWhitespace();
  if (peek() == '}') {
    ++pos_;
    leave();
    return true;
  }
  for (;;) {
    std::string key;
    // Keys go through readString, so escapes and surrogate handling apply to them too, and a key
    // that is not a string is a syntax error.
    if (!readString(key)) return false;
    skipWhitespace();
    if (atEnd()) return syntaxError("unexpected EOF");
    if (text_[pos_++] != ':') return syntaxError("invalid character after object key");
    skipWhitespace();
    if (atEnd()) return syntaxError("unexpected EOF");
    // Duplicate keys are all passed on in order, so a later one overwrites, replaces or merges
    // according to the field kind.
    if (!entry(std::move(key))) return false;
    skipWhitespace();
    if (atEnd()) return syntaxError("unexpected EOF");
    char c = text_[pos_++];
    if (c == '}') break;
    if (c != ',') return syntaxError("invalid character after object key:value pair");
  }
  leave();
  return true;
}

bool Reader::readMembers(const Fields& fields) {
  return readEntries([&](std::string key) {
    // In Strict mode the first unknown key is recorded as a value error; in Lenient mode it is
    // ignored. Either way its value is still checked for syntax.
    if (const Field* field = findField(fields, key)) return field->decode(*this);
    if (mode_ == Mode::Strict) noteError("json: unknown field \"" + key + "\"");
    return skipValue();
  });
}

bool Reader::skipValue() {
  skipWhitespace();
  if (atEnd()) return syntaxError("unexpected EOF");
  // Any character not matched here falls to readNumber, which reports stray input such as '}' or
  // ']' as an invalid character.
  switch (text_[pos_]) {
    case '{':
      return readEntries([&](std::string) { return skipValue(); });
    case '[':
      return readElements([&] { return skipValue(); });
    case '"': {
      std::string ignored;
      return readString(ignored);
    }
    case 't':
      return expectLiteral("true");
    case 'f':
      return expectLiteral("false");
    case 'n':
      return expectLiteral("null");
    default: {
      std::string_view token;
      bool isInteger;
      return readNumber(token, isInteger);
    }
  }
}

Field textField(std::string_view key, std::string& out) {
  return Field{key, [&out](Reader& reader) {
                 // readString clears out before filling it, so a syntax error partway through
                 // leaves the text empty or partial.
                 if (reader.readNull()) return true;
                 if (reader.peek() != '"') return reader.typeMismatch("string");
                 return reader.readString(out);
               }};
}

Field integerField(std::string_view key, int64_t& out) {
  return Field{
      key, [&out](Reader& reader) {
        if (reader.readNull()) return true;
        char c = reader.peek();
        // Only '-' or a digit can start a number. true or a string becomes a value error and is
        // skipped.
        if (c != '-' && !isDigit(c)) return reader.typeMismatch("integer");
        std::string_view token;
        bool isInteger;
        if (!reader.readNumber(token, isInteger)) return false;
        int64_t value = 0;
        // from_chars converts into a local, so out keeps its old value on failure. "1.5" or
        // "9223372036854775808" parse as valid JSON but are noted as value errors, and true is
        // returned so decoding continues.
        auto [end, status] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (!isInteger || status != std::errc() || end != token.data() + token.size()) {
          reader.noteError("json: cannot decode number " + std::string(token) + " into integer");
          return true;
        }
        out = value;
        return true;
      }};
}

Field textListField(std::string_view key, std::vector<std::string>& out) {
  return Field{key, [&out](Reader& reader) {
                 if (reader.readNull()) {
                   out.clear();
                   return true;
                 }
                 if (reader.peek() != '[') return reader.typeMismatch("list of strings");
                 out.clear();
                 return reader.readElements([&] {
                   // The slot is added before the element is read, so a null element stays in the
                   // list as an empty string.
                   out.emplace_back();
                   reader.skipWhitespace();
                   if (reader.readNull()) return true;
                   if (reader.peek() != '"') return reader.typeMismatch("string");
                   return reader.readString(out.back());
                 });
               }};
}

Field recordField(std::string_view key, std::function<Fields()> fields) {
  // fields() runs each time the key occurs and binds the same storage, so a repeated key updates
  // the record member by member instead of replacing it.
  return Field{key, [fields = std::move(fields)](Reader& reader) {
                 if (reader.readNull()) return true;
                 if (reader.peek() != '{') return reader.typeMismatch("object");
                 return reader.readMembers(fields());
               }};
}

std::expected<void, DecodeError> decodeDocument(std::string_view text, const Fields& fields,
                                                Mode mode) {
  Reader reader(text, mode);
  reader.skipWhitespace();
  // An empty or all-whitespace document is reported as an EOF syntax error.
  if (reader.atEnd()) return std::unexpected(DecodeError{Error{"EOF"}, true});
  bool ok;
  if (reader.readNull()) {
    ok = true;
  } else if (reader.peek() == '{') {
    ok = reader.readMembers(fields);
  } else {
    ok = reader.typeMismatch("object");
  }
  // A syntax error takes precedence over any value error already noted.
  if (!ok) return std::unexpected(DecodeError{Error{reader.firstSyntaxError()}, true});
  if (!reader.firstValueError().empty())
    return std::unexpected(DecodeError{Error{reader.firstValueError()}, false});
  reader.skipWhitespace();
  // Trailing data is checked last, so a document with both a value error and trailing bytes
  // reports the value error.
  if (!reader.atEnd()) return std::unexpected(DecodeError{Error{"invalid_json"}, false});
  return {};
}

}  // namespace morvane::json
