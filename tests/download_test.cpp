#include "download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/release_server.h"

namespace morvane {
namespace {

using test::archivePath;
using test::Behaviour;
using test::Certificate;
using test::descriptionPath;
using test::ReleaseServer;
using ::testing::ElementsAre;

const std::string archive = "PK\x03\x04 an archive's bytes";

TEST(DownloadRelease, ReturnsTheVerifiedReleaseAndItsArchive) {
  ReleaseServer server;
  const Release signed_ = test::writeSignedRelease(server.root(), "2.3.0", archive);

  auto downloaded = downloadRelease();
  ASSERT_TRUE(downloaded) << downloaded.error().text;
  EXPECT_EQ(downloaded->archive, archive);
  EXPECT_EQ(downloaded->release.Version, "2.3.0");
  EXPECT_EQ(downloaded->release.SHA256, signed_.SHA256);
  EXPECT_EQ(downloaded->release.Size, static_cast<int64_t>(archive.size()));
  EXPECT_THAT(server.requestedPaths(),
              ElementsAre(std::string(descriptionPath), std::string(archivePath)));
}

}  // namespace
}  // namespace morvane
