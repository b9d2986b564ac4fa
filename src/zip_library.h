#pragma once

#include <zip.h>

#include "error.h"

// libzip, loaded when the first archive is read. Linked at build time it would be loaded at every
// start of the host, and with it the TLS library's crypto library it depends on (for encrypted
// archives, which the program never reads): thousands of relocations that "status" would pay for.
namespace morvane {

// The libzip functions the ZIP reader calls.
struct ZipLibrary {
  decltype(&::zip_source_buffer_create) sourceBufferCreate = nullptr;
  decltype(&::zip_source_free) sourceFree = nullptr;
  decltype(&::zip_open_from_source) openFromSource = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_get_num_entries) getNumEntries = nullptr;
  decltype(&::zip_stat_init) statInit = nullptr;
  decltype(&::zip_stat_index) statIndex = nullptr;
  decltype(&::zip_file_get_external_attributes) fileGetExternalAttributes = nullptr;
  decltype(&::zip_get_error) getError = nullptr;
  decltype(&::zip_fopen_index) fopenIndex = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
  decltype(&::zip_file_get_error) fileGetError = nullptr;
  decltype(&::zip_error_init) errorInit = nullptr;
  decltype(&::zip_error_init_with_code) errorInitWithCode = nullptr;
  decltype(&::zip_error_strerror) errorStrerror = nullptr;
  decltype(&::zip_error_fini) errorFini = nullptr;
};

// The libzip the build found, loaded on the first call. Error, on this and every later call: the
// loader's text when the library or one of the functions is missing.
const Result<ZipLibrary>& zipLibrary();

}  // namespace morvane
