/*
 * Loads libzip at run time and resolves each function the ZIP reader calls into a ZipLibrary
 * table. zipLibrary keeps the outcome in a function-local static. The library is opened once, on
 * first use, and every later call returns the same table or the same error.
 */
#include "zip_library.h"

#include "shared_library.h"

namespace morvane {

namespace {

Result<ZipLibrary> loadZipLibrary() {
  auto library = SharedLibrary::open(MORVANE_ZIP_LIBRARY);
  if (!library) return std::unexpected(library.error());
  ZipLibrary zip;
  // The && chain stops at the first missing symbol, so lastError describes that symbol, and a
  // partly filled table is never returned.
  const bool complete =
      library->resolve("zip_source_buffer_create", zip.sourceBufferCreate) &&
      library->resolve("zip_source_free", zip.sourceFree) &&
      library->resolve("zip_open_from_source", zip.openFromSource) &&
      library->resolve("zip_discard", zip.discard) &&
      library->resolve("zip_get_num_entries", zip.getNumEntries) &&
      library->resolve("zip_stat_init", zip.statInit) &&
      library->resolve("zip_stat_index", zip.statIndex) &&
      library->resolve("zip_file_get_external_attributes", zip.fileGetExternalAttributes) &&
      library->resolve("zip_get_error", zip.getError) &&
      library->resolve("zip_fopen_index", zip.fopenIndex) &&
      library->resolve("zip_fread", zip.fread) && library->resolve("zip_fclose", zip.fclose) &&
      library->resolve("zip_file_get_error", zip.fileGetError) &&
      library->resolve("zip_error_init", zip.errorInit) &&
      library->resolve("zip_error_init_with_code", zip.errorInitWithCode) &&
      library->resolve("zip_error_strerror", zip.errorStrerror) &&
      library->resolve("zip_error_fini", zip.errorFini);
  if (!complete) return fail(SharedLibrary::lastError());
  return zip;
}

}  // namespace

const Result<ZipLibrary>& zipLibrary() {
  // C++ runs this initialiser once, even when the first calls come from several threads.
  static const Result<ZipLibrary> loaded = loadZipLibrary();
  return loaded;
}

}  // namespace morvane
