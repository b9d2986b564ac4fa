#include "archive.h"

#include <gtest/gtest.h>

#include "support/extension_fixture.h"
#include "zip_reader.h"

namespace morvane {
namespace {

TEST(ZipArchive, ListsEntriesInCentralDirectoryOrderWithRawNames) {
  std::vector<test::ZipMember> members(3);
  members[0].name = "popup.js";
  members[1].name =
      "R\x90"
      "ADME.md";  // CP437 "É": the name must not be converted
  members[2].name = "manifest.json";
  members[2].data = "{}";
  const std::string zip = test::zipMembers(members);

  auto archive = ZipArchive::open(zip);
  ASSERT_TRUE(archive) << archive.error().text;
  ASSERT_EQ(archive->entryCount(), 3u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(archive->entry(i)->name, members[i].name);
  EXPECT_EQ(archive->entry(2)->size, 2u);
  auto data = archive->read(*archive->entry(2), maxMemberBytes + 1);
  ASSERT_TRUE(data && *data);
  EXPECT_EQ(data->value(), "{}");
}

TEST(IsRegularFileEntry, FollowsTheHostSystemOfTheEntry) {
  struct Case {
    uint8_t host;
    uint32_t attributes;
    bool regular;
  };
  const std::vector<Case> cases{
      {3, 0100644u << 16, true},          // Unix regular file
      {3, 0, true},                       // Unix, no type recorded
      {3, 0040755u << 16, false},         // directory
      {3, 0120777u << 16, false},         // symbolic link
      {3, 0010644u << 16, false},         // named pipe
      {3, 0140755u << 16, false},         // socket
      {3, 0060644u << 16, false},         // block device
      {3, 0020644u << 16, false},         // character device
      {19, 0120777u << 16, false},        // OS X symbolic link
      {19, 0100644u << 16 | 0x10, true},  // Unix hosts ignore the MS-DOS bits
      {0, 0x20, true},                    // MS-DOS archive bit
      {0, 0x10, false},                   // MS-DOS directory
      {11, 0x10, false},
      {14, 0x10, false},
      {1, 0x10 | 0040755u << 16, true},  // any other host: regular
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "host " << int(c.host) << " attributes " << std::oct << c.attributes);
    ZipEntry entry;
    entry.hostSystem = c.host;
    entry.externalAttributes = c.attributes;
    EXPECT_EQ(isRegularFileEntry(entry), c.regular);
  }
}

}  // namespace
}  // namespace morvane
