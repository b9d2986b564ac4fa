// Written by hand: the installer's flag failures and usage summary are fixed texts that no C++ flag
// library produces.
#include "flags.h"

#include <algorithm>
#include <optional>

namespace morvane {

namespace {

inline constexpr std::string_view helpRequested = "flag: help requested";

// One argument taken apart as a flag: "-name", "--name", "-name=value", "--name=value".
struct FlagToken {
  std::string name;
  std::optional<std::string> inlineValue;
};

bool looksLikeFlag(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-';
}

// "=" may not come first, so "-=x" is malformed rather than a flag with an empty name.
FlagToken splitToken(std::string_view body) {
  size_t equals = body.find('=', 1);
  if (equals == std::string_view::npos) return {std::string(body), std::nullopt};
  return {std::string(body.substr(0, equals)), std::string(body.substr(equals + 1))};
}

}  // namespace

FlagSet::FlagSet(std::string name, std::vector<FlagDefinition> flags)
    : name_(std::move(name)), flags_(std::move(flags)) {
  std::ranges::sort(flags_, {}, &FlagDefinition::name);
}

const FlagDefinition* FlagSet::find(std::string_view name) const {
  auto it = std::ranges::find(flags_, name, &FlagDefinition::name);
  return it == flags_.end() ? nullptr : &*it;
}

std::string FlagSet::usage() const {
  std::string text = "Usage of " + name_ + ":\n";
  for (const FlagDefinition& flag : flags_) {
    text += "  -" + flag.name + " string\n    \t" + flag.usage;
    // Defaults are our own constants and hold nothing that needs escaping inside the quotes.
    if (!flag.defaultValue.empty()) text += " (default \"" + flag.defaultValue + "\")";
    text += '\n';
  }
  return text;
}

Result<ParsedFlags> FlagSet::parse(const std::vector<std::string>& args,
                                   std::string& diagnostics) const {
  ParsedFlags parsed;
  for (const FlagDefinition& flag : flags_) parsed.values[flag.name] = flag.defaultValue;

  auto failure = [&](std::string text) -> Result<ParsedFlags> {
    diagnostics += text + "\n" + usage();
    return fail(std::move(text));
  };

  size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    if (!looksLikeFlag(arg)) break;
    if (arg == "--") {
      ++next;
      break;
    }
    std::string_view body = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return failure("bad flag syntax: " + arg);
    ++next;

    FlagToken token = splitToken(body);
    const FlagDefinition* flag = find(token.name);
    if (flag == nullptr) {
      if (token.name == "h" || token.name == "help") {
        diagnostics += usage();
        return fail(std::string(helpRequested));
      }
      return failure("flag provided but not defined: -" + token.name);
    }
    if (!token.inlineValue) {
      if (next == args.size()) return failure("flag needs an argument: -" + token.name);
      token.inlineValue = args[next++];
    }
    parsed.values[flag->name] = std::move(*token.inlineValue);
  }
  parsed.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return parsed;
}

}  // namespace morvane
