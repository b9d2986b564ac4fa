/*
 * Produces JSON text incrementally: appendQuoted escapes strings, and Writer tracks open
 * containers in counts_. Before each value, key or container start, beforeValue decides whether a
 * comma and a line break come first. A value written right after key() skips that step through
 * afterKey_, so it stays on the key's line. Calls must nest properly, because close() reads
 * counts_.back() for the container it ends.
 */
#include "json_write.h"

#include "utf8.h"

namespace morvane::json {

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t length = utf8::validSequenceLength(text.substr(i));
      if (length == 0) {
        out += "\\ufffd";
        ++i;
      } else if (length == 3 && c == 0xE2 && text[i + 1] == '\x80' &&
                 (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
        out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void Writer::newline(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  // The post-increment tests the old count, so the first value in a container gets no comma and
  // every later one does.
  if (counts_.back()++ > 0) out_ += ',';
  if (layout_ == Layout::Indented) newline(counts_.size());
}

Writer& Writer::open(char bracket) {
  beforeValue();
  out_ += bracket;
  counts_.push_back(0);
  return *this;
}

Writer& Writer::close(char bracket) {
  const size_t count = counts_.back();
  counts_.pop_back();
  // An empty container closes on the same line. Otherwise the bracket goes on a new line at the
  // parent's depth, because the count was already popped.
  if (layout_ == Layout::Indented && count > 0) newline(counts_.size());
  out_ += bracket;
  return *this;
}

Writer& Writer::beginObject() {
  return open('{');
}
Writer& Writer::endObject() {
  return close('}');
}
Writer& Writer::beginArray() {
  return open('[');
}
Writer& Writer::endArray() {
  return close(']');
}

Writer& Writer::key(std::string_view name) {
  beforeValue();
  appendQuoted(out_, name);
  out_ += layout_ == Layout::Indented ? ": " : ":";
  afterKey_ = true;
  return *this;
}

Writer& Writer::text(std::string_view value) {
  beforeValue();
  appendQuoted(out_, value);
  return *this;
}

Writer& Writer::integer(int64_t value) {
  beforeValue();
  out_ += std::to_string(value);
  return *this;
}

Writer& Writer::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

}  // namespace morvane::json
