#pragma once

#include <dlfcn.h>

#include <string>

#include "error.h"

// Shared libraries opened at run time, for those that only some runs need: a library linked at
// build time is loaded, with all its dependencies, at every start of the program, and the host is
// started for every request the browser sends.
namespace morvane {

class SharedLibrary {
 public:
  // Opens a library by the name the build found it under, binding every symbol now. It stays
  // loaded until the process ends: the libraries loaded this way keep global state.
  // Error: the loader's text.
  static Result<SharedLibrary> open(const std::string& fileName);

  // Stores the address of the function of that name in `function`, as the type it is declared
  // with. False when the library has no such function; lastError() then says why.
  template <class Function>
  bool resolve(const char* name, Function& function) const {
    function = reinterpret_cast<Function>(::dlsym(handle_, name));
    return function != nullptr;
  }

  static std::string lastError();

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace morvane
