#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// Written by hand: the installer's flag failures and usage summary are fixed texts that no C++ flag
// library produces.
namespace morvane {

// A flag that takes a text value.
struct FlagDefinition {
  std::string name;          // without dashes, e.g. "browser"
  std::string defaultValue;  // shown in the usage summary when not empty
  std::string usage;
};

struct ParsedFlags {
  std::map<std::string, std::string> values;  // every defined flag: given value or default
  std::vector<std::string> rest;              // arguments after the last flag
};

// A named set of text flags. A flag is written "-name" or "--name", its value after "=" or as the
// next argument; a later occurrence wins. Parsing stops at the first argument that is not a flag
// and after a lone "--".
class FlagSet {
 public:
  FlagSet(std::string name, std::vector<FlagDefinition> flags);

  // On failure the returned error is the failure text, and `diagnostics` holds what belongs on
  // standard error: the failure line and the usage summary, or for a help request the summary
  // alone ("flag: help requested").
  Result<ParsedFlags> parse(const std::vector<std::string>& args, std::string& diagnostics) const;

  // "Usage of <name>:" and one entry per flag in name order.
  std::string usage() const;

 private:
  const FlagDefinition* find(std::string_view name) const;

  std::string name_;
  std::vector<FlagDefinition> flags_;  // sorted by name
};

}  // namespace morvane
