#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Paths are byte strings; these are the only places that clean, join or split them.
namespace morvane {

// Lexical cleaning: repeated "/" collapse, "." drops, "x/.." drops, ".." after the root drops, no
// trailing "/"; the empty path becomes ".".
std::string cleanPath(std::string_view path);

// Joins with "/", skipping empty elements, then cleans. All elements empty gives "".
std::string joinPath(std::initializer_list<std::string_view> elements);

// Everything before the last "/", cleaned; "." when there is no "/".
std::string directoryPart(std::string_view path);

// The last element of a path (after the last "/").
std::string_view lastElement(std::string_view path);

}  // namespace morvane
