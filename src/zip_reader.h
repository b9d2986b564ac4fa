#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"

struct zip;

// Reading a ZIP archive held in memory, through libzip (loaded on first use, see zip_library.h).
// libzip itself neither refuses compression
// methods other than stored and deflated nor notices a member that inflates to more or fewer bytes
// than declared; this wrapper does both.
namespace morvane {

// One entry as its central-directory record describes it.
struct ZipEntry {
  uint64_t index = 0;
  std::string name;        // raw bytes, no character-set conversion
  uint8_t hostSystem = 0;  // upper byte of "version made by"
  uint32_t externalAttributes = 0;
  uint32_t crc = 0;
  uint64_t size = 0;  // declared uncompressed size
  uint16_t method = 0;
};

class ZipArchive {
 public:
  // Opens an archive by its central directory; the buffer must outlive the object. Anything
  // libzip rejects, and an empty buffer, is "invalid_archive"; a libzip that cannot be loaded
  // gives the loader's text.
  static Result<ZipArchive> open(std::string_view bytes);

  uint64_t entryCount() const;
  // The entries' records, in central-directory order.
  Result<ZipEntry> entry(uint64_t index) const;

  // Reads a member whole. The outer error is opening's (the reader's text, unchanged; also for a
  // method other than stored or deflated). The inner one is reading's: data running past the
  // declared size or past `limit` bytes, ending short of the declared size, or a CRC-32 mismatch.
  Result<Result<std::string>> read(const ZipEntry& entry, uint64_t limit) const;

 private:
  struct Close {
    void operator()(zip* archive) const;
  };
  explicit ZipArchive(zip* archive) : archive_(archive) {}
  std::unique_ptr<zip, Close> archive_;
};

}  // namespace morvane
