#include "zip_reader.h"

#include <algorithm>

#include "zip_library.h"

namespace morvane {

namespace {

inline constexpr uint16_t storedMethod = ZIP_CM_STORE;
inline constexpr uint16_t deflatedMethod = ZIP_CM_DEFLATE;

// An archive object exists only once libzip is loaded.
const ZipLibrary& loadedZip() {
  return *zipLibrary();
}

std::string readerErrorText(int code) {
  const ZipLibrary& zip = loadedZip();
  zip_error_t error;
  zip.errorInitWithCode(&error, code);
  std::string text = zip.errorStrerror(&error);
  zip.errorFini(&error);
  return text;
}

struct CloseMember {
  void operator()(zip_file_t* file) const { loadedZip().fclose(file); }  // its result is of no use
};
using MemberHandle = std::unique_ptr<zip_file_t, CloseMember>;

// Reads to the end of the data so that libzip compares the CRC-32, stopping early when the data
// run past the declared size or the limit.
Result<std::string> readToEnd(zip_file_t* file, uint64_t declared, uint64_t limit) {
  const ZipLibrary& zip = loadedZip();
  std::string data;
  // Sized once: growing by doubling would copy the member and touch up to twice its size.
  data.reserve(static_cast<size_t>(std::min(declared, limit)));
  char buffer[65536];
  for (;;) {
    zip_int64_t n = zip.fread(file, buffer, sizeof buffer);
    if (n < 0) return fail(zip.errorStrerror(zip.fileGetError(file)));
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > declared) return fail("member data longer than declared");
    if (data.size() > limit) return fail("member data over the limit");
  }
  if (data.size() < declared) return fail("member data shorter than declared");
  return data;
}

}  // namespace

void ZipArchive::Close::operator()(zip* archive) const {
  loadedZip().discard(archive);
}

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  // libzip takes a zero-length source for a new, empty archive.
  if (bytes.empty()) return fail("invalid_archive");
  const Result<ZipLibrary>& zip = zipLibrary();
  if (!zip) return std::unexpected(zip.error());
  zip_error_t error;
  zip->errorInit(&error);
  zip_source_t* source = zip->sourceBufferCreate(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip->errorFini(&error);
    return fail("invalid_archive");
  }
  zip_t* archive = zip->openFromSource(source, ZIP_RDONLY, &error);
  zip->errorFini(&error);
  if (archive == nullptr) {
    zip->sourceFree(source);
    return fail("invalid_archive");
  }
  return ZipArchive(archive);
}

uint64_t ZipArchive::entryCount() const {
  zip_int64_t count = loadedZip().getNumEntries(archive_.get(), 0);
  return count < 0 ? 0 : static_cast<uint64_t>(count);
}

Result<ZipEntry> ZipArchive::entry(uint64_t index) const {
  const ZipLibrary& zip = loadedZip();
  zip_stat_t stat;
  zip.statInit(&stat);
  ZipEntry entry;
  entry.index = index;
  if (zip.statIndex(archive_.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 ||
      zip.fileGetExternalAttributes(archive_.get(), index, 0, &entry.hostSystem,
                                    &entry.externalAttributes) != 0)
    return fail(zip.errorStrerror(zip.getError(archive_.get())));
  if ((stat.valid & ZIP_STAT_NAME) != 0) entry.name = stat.name;
  if ((stat.valid & ZIP_STAT_CRC) != 0) entry.crc = stat.crc;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) entry.size = stat.size;
  if ((stat.valid & ZIP_STAT_COMP_METHOD) != 0) entry.method = stat.comp_method;
  return entry;
}

Result<Result<std::string>> ZipArchive::read(const ZipEntry& entry, uint64_t limit) const {
  // Checked before opening: libzip would open bzip2, LZMA and others when built with them.
  if (entry.method != storedMethod && entry.method != deflatedMethod)
    return fail(readerErrorText(ZIP_ER_COMPNOTSUPP));
  const ZipLibrary& zip = loadedZip();
  MemberHandle file(zip.fopenIndex(archive_.get(), entry.index, 0));
  if (!file) return fail(zip.errorStrerror(zip.getError(archive_.get())));
  return readToEnd(file.get(), entry.size, limit);
}

}  // namespace morvane
