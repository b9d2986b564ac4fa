/*
 * Cleans, joins and splits paths by text alone, never touching the file system. cleanPath splits
 * on "/" and rebuilds the path from a stack of kept elements. joinPath and directoryPart pass
 * their results through it, so they return paths in the same cleaned form. lastElement returns a
 * view into its argument, not a new string.
 */
#include "paths.h"

#include <vector>

namespace morvane {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  size_t start = 0;
  // The loop also runs with start equal to the size, so the last element is seen. For "a/" that
  // pass yields an empty element, which is skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A ".." removes a real element, but stacks after a kept "..". So "a/../b" becomes "b" while
      // "../../x" stays as it is.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);  // a relative path keeps leading ".." elements
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string result = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += '/';
    result += kept[i];
  }
  // For "a/.." nothing is kept, and the empty relative result becomes ".".
  return result.empty() ? "." : result;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  return joined.empty() ? joined : cleanPath(joined);
}

std::string directoryPart(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept in the substring so that "/x" gives "/" rather than an empty path; "a/b/c"
  // gives "a/b".
  return cleanPath(path.substr(0, slash + 1));
}

std::string_view lastElement(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace morvane
