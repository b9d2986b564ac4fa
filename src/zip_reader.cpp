#include "zip_reader.h"

#include <zip.h>

namespace morvane {

namespace {

inline constexpr uint16_t storedMethod = ZIP_CM_STORE;
inline constexpr uint16_t deflatedMethod = ZIP_CM_DEFLATE;

std::string readerErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct CloseMember {
  void operator()(zip_file_t* file) const { zip_fclose(file); }  // its result is of no use
};
using MemberHandle = std::unique_ptr<zip_file_t, CloseMember>;

// Reads to the end of the data so that libzip compares the CRC-32, stopping early when the data
// run past the declared size or the limit.
Result<std::string> readToEnd(zip_file_t* file, uint64_t declared, uint64_t limit) {
  std::string data;
  char buffer[65536];
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) return fail(zip_error_strerror(zip_file_get_error(file)));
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
  zip_discard(archive);
}

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  // libzip takes a zero-length source for a new, empty archive.
  if (bytes.empty()) return fail("invalid_archive");
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return fail("invalid_archive");
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return fail("invalid_archive");
  }
  return ZipArchive(archive);
}

uint64_t ZipArchive::entryCount() const {
  zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
  return count < 0 ? 0 : static_cast<uint64_t>(count);
}

Result<ZipEntry> ZipArchive::entry(uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  ZipEntry entry;
  entry.index = index;
  if (zip_stat_index(archive_.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 ||
      zip_file_get_external_attributes(archive_.get(), index, 0, &entry.hostSystem,
                                       &entry.externalAttributes) != 0)
    return fail(zip_error_strerror(zip_get_error(archive_.get())));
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
  MemberHandle file(zip_fopen_index(archive_.get(), entry.index, 0));
  if (!file) return fail(zip_error_strerror(zip_get_error(archive_.get())));
  return readToEnd(file.get(), entry.size, limit);
}

}  // namespace morvane
