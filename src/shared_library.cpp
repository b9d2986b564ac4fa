#include "shared_library.h"

namespace morvane {

Result<SharedLibrary> SharedLibrary::open(const std::string& fileName) {
  void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  // With RTLD_LOCAL, the library's symbols are not used to resolve later loads. The error text is
  // read from dlerror right after the failure.
  if (handle == nullptr) return fail(lastError());
  return SharedLibrary(handle);
}

std::string SharedLibrary::lastError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

}  // namespace morvane
