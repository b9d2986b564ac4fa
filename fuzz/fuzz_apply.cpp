// applyArchive on arbitrary archive bytes. The release triple is computed from the input (its
// size, its digest, a newer version), so every input gets past the release checks into the ZIP
// reader, the staging and the acceptance of the staged copy. A live copy at 2.2.0 stands in a
// temporary directory; after every run it must be whole, and no staging directory may be left.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "apply.h"
#include "codec.h"
#include "crypto.h"
#include "files.h"
#include "support/extension_fixture.h"
#include "support/temp_dir.h"

namespace {

using morvane::test::snapshotTree;

struct LiveCopy {
  morvane::test::TempDir parent;
  std::string dir = parent / "ext";
  std::map<std::string, std::string> tree;

  LiveCopy() {
    morvane::test::writeExtension(dir, morvane::test::FixtureManifest{});
    tree = snapshotTree(dir);
  }
};

LiveCopy& live() {
  static LiveCopy copy;
  return copy;
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_apply: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LiveCopy& copy = live();
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  const morvane::Release release{"2.3.0", morvane::encodeHexLower(morvane::sha256(archive)),
                                 static_cast<int64_t>(size)};

  morvane::ApplyOutcome outcome =
      morvane::applyArchive(copy.dir, archive, morvane::systemRename, release);

  require(morvane::test::stagingEntries(copy.parent.path()).empty(), "staging directory left");
  if (outcome.status) {
    // A valid release was applied: the previous copy is whole in the backup. Put it back.
    require(snapshotTree(outcome.backupPath) == copy.tree, "backup differs from the live copy");
    morvane::removeTree(copy.dir);
    require(::rename(outcome.backupPath.c_str(), copy.dir.c_str()) == 0, "restoring the copy");
  } else {
    require(outcome.backupPath.empty(), "backup path with a refusal");
    require(morvane::test::backupEntries(copy.parent.path()).empty(), "backup left");
  }
  require(snapshotTree(copy.dir) == copy.tree, "live copy changed");
  return 0;
}
