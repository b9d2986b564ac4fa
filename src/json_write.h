#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Written by hand: our escapes (\u003c, \u2028, \ufffd per invalid byte, "/" as is) and the two
// layouts are fixed to the byte, and no JSON library writes them.
namespace morvane::json {

// Appends a JSON string literal, quotes included.
void appendQuoted(std::string& out, std::string_view text);

// Builds a document member by member. Compact: no whitespace at all. Indented: each member and
// element on its own line, two spaces per level, one space after ":", empty containers as {} and
// []. No trailing newline in either form.
class Writer {
 public:
  enum class Layout { Compact, Indented };
  explicit Writer(Layout layout) : layout_(layout) {}

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view name);
  Writer& text(std::string_view value);
  Writer& integer(int64_t value);
  Writer& boolean(bool value);

  // Shorthands for a member.
  Writer& member(std::string_view name, std::string_view value) { return key(name).text(value); }
  Writer& member(std::string_view name, int64_t value) { return key(name).integer(value); }
  // Only a real bool: a string literal would otherwise convert to bool before string_view.
  template <std::same_as<bool> Bool>
  Writer& member(std::string_view name, Bool value) {
    return key(name).boolean(value);
  }

  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void beforeValue();
  void newline(size_t depth);
  Writer& open(char bracket);
  Writer& close(char bracket);

  Layout layout_;
  std::string out_;
  std::vector<size_t> counts_;  // values written so far in each open container
  bool afterKey_ = false;
};

}  // namespace morvane::json
