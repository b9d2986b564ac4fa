/*
 * Runs the product's keygen and sign-release commands as child processes and checks exit status,
 * stdout, stderr, file modes and written files. A key file is 64 bytes: a 32-byte seed followed by
 * its public half. The tests cross-check the key derivation and the signatures with the openssl
 * command through temporary PEM files, then pass the signed description to verifyEnvelope.
 * Failures must exit 1 with exactly one stderr line and empty stdout, which expectFailure asserts.
 */
#include "publisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "codec.h"
#include "crypto.h"
#include "files.h"
#include "release.h"
#include "support/process.h"
#include "support/release_server.h"
#include "support/temp_dir.h"

// The publisher tools run as the built product; their keys and signatures are checked with the
// openssl command, not with the program's own crypto.
namespace morvane {
namespace {

using test::exists;
using test::fileMode;
using test::ProcessResult;
using test::readWhole;
using test::runProcess;
using test::TempDir;
using test::writeFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The public half of test::testSigningKey(), in base64. keygen must print it, and signatures are
// verified against it.
const std::string testPublicText = "FJsAwYOuwQ1Tbk3Etu2d6TVlBGnEiDuUPW4vuAlqSa4=";
// SHA-256 of "abc".
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

ProcessResult run(std::vector<std::string> args) {
  // The executable becomes argv[0], and the caller's list supplies the command and its operands.
  args.insert(args.begin(), MORVANE_PRODUCT_EXE);
  return runProcess(args);
}

void expectFailure(const ProcessResult& result, const std::string& line) {
  EXPECT_EQ(result.exitStatus, 1);
  // Exactly one line, ending in a newline.
  EXPECT_EQ(result.err, line + "\n");
  EXPECT_EQ(result.out, "");
}

std::string fromHex(std::string_view hex) {
  return *decodeHex(hex);
}

std::string pem(std::string_view label, std::string_view der) {
  // Puts the whole DER on a single base64 line between the BEGIN and END markers.
  return "-----BEGIN " + std::string(label) + "-----\n" + encodeBase64(der) + "\n-----END " +
         std::string(label) + "-----\n";
}

std::string openssl(const TempDir& dir, std::vector<std::string> args) {
  // env finds openssl on PATH. The child runs inside dir, so relative file names resolve there.
  args.insert(args.begin(), "/usr/bin/env");
  args.insert(args.begin() + 1, "openssl");
  test::ProcessOptions options;
  options.workingDirectory = dir.path();
  ProcessResult result = runProcess(args, options);
  // A non-zero exit fails the calling test, but stdout is returned either way.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result.out;
}

// The Ed25519 public key of a seed, as OpenSSL derives it.
std::string opensslPublicKey(std::string_view seed) {
  TempDir dir;
  writeFile(dir / "private.pem",
            pem("PRIVATE KEY", fromHex("302e020100300506032b657004220420") + std::string(seed)));
  openssl(dir, {"pkey", "-in", "private.pem", "-pubout", "-outform", "DER", "-out", "public.der"});
  const std::string der = readWhole(dir / "public.der");
  // The public key is the last 32 bytes of the DER output. A shorter output is returned whole and
  // then fails the comparison.
  return der.size() < 32 ? der : der.substr(der.size() - 32);
}

bool opensslVerifies(std::string_view publicKey, std::string_view message,
                     std::string_view signature) {
  TempDir dir;
  writeFile(dir / "public.pem",
            pem("PUBLIC KEY", fromHex("302a300506032b6570032100") + std::string(publicKey)));
  writeFile(dir / "message", std::string(message));
  writeFile(dir / "signature", std::string(signature));
  test::ProcessOptions options;
  options.workingDirectory = dir.path();
  // -rawin passes the message itself rather than a digest. The signature counts as verified only
  // on exit status 0.
  return runProcess({"/usr/bin/env", "openssl", "pkeyutl", "-verify", "-pubin", "-inkey",
                     "public.pem", "-rawin", "-in", "message", "-sigfile", "signature"},
                    options)
             .exitStatus == 0;
}

TEST(Publish, ACommandWordAloneGetsTheUsage) {
  for (const char* command : {"keygen", "sign-release"})
    expectFailure(run({command}), "usage: keygen KEY | sign-release KEY ZIP VERSION OUTPUT");
}

TEST(SignRelease, WrongOperandsFailBeforeAnyFileIsRead) {
  TempDir dir;
  const std::string key = dir / "missing.key";
  // The key file does not exist. Getting "invalid publisher command" rather than a key error shows
  // that the operands are checked first.
  const std::vector<std::vector<std::string>> cases = {
      {"sign-release", key},
      {"sign-release", key, "zip", "1.2.3"},
      {"sign-release", key, "zip", "1.2.3", "out", "extra"},
      {"sign-release", key, "zip", "1.2.3.4.5", "out"},
      {"sign-release", key, "zip", "1.2a", "out"},
  };
  for (const auto& args : cases) {
    // Labels failures by operand count: 2, 4, 6, 5, 5.
    SCOPED_TRACE(args.size());
    expectFailure(run(args), "invalid publisher command");
  }
}

TEST(Keygen, CreatesTheKeyAndItsDirectoriesAndShowsItsPublicHalf) {
  TempDir dir;
  const std::string key = dir / "new/keys/publisher.key";
  ProcessResult first = run({"keygen", key});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(first.err, "");
  // Missing parent directories are created with mode 0700, and the key file with 0600.
  EXPECT_EQ(fileMode(dir / "new"), 0700u);
  EXPECT_EQ(fileMode(dir / "new/keys"), 0700u);
  EXPECT_EQ(fileMode(key), 0600u);

  const std::string bytes = readWhole(key);
  ASSERT_EQ(bytes.size(), 64u);
  // The stored second half must equal what OpenSSL derives from the first half, so the public key
  // belongs to the seed.
  EXPECT_EQ(bytes.substr(32), opensslPublicKey(bytes.substr(0, 32)));
  // 32 bytes encode to 44 base64 characters, plus the newline, giving 45.
  ASSERT_EQ(first.out.size(), 45u);
  EXPECT_EQ(first.out, encodeBase64(bytes.substr(32)) + "\n");

  // An extra operand is ignored. The same key is printed and the file stays byte-identical, so an
  // existing key is shown, not regenerated.
  ProcessResult again = run({"keygen", key, "ignored"});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(readWhole(key), bytes);
}

TEST(Keygen, ShowsAnExistingKeyAndTightensItsMode) {
  TempDir dir;
  writeFile(dir / "publisher.key", test::testSigningKey());
  ::chmod((dir / "publisher.key").c_str(), 0644);
  ProcessResult result = run({"keygen", dir / "publisher.key"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, testPublicText + "\n");
  // The mode goes from 0644 to 0600 while the content stays unchanged.
  EXPECT_EQ(fileMode(dir / "publisher.key"), 0600u);
}

// Keys that are not a seed followed by its own public key, including one whose halves do not
// belong together: it would show a public key that verifies nothing and sign descriptions that
// every verifier refuses.
std::vector<std::string> unusableKeys() {
  const std::string key = test::testSigningKey();
  // 63 bytes, 65 bytes, and a seed paired with the public half of a newly generated, different
  // key.
  return {key.substr(0, 63), key + "x",
          key.substr(0, 32) + std::string(publicHalf(*generateSigningKey()))};
}

TEST(Keygen, RefusesAnUnusableKeyAndLeavesItAsItWas) {
  for (const std::string& bytes : unusableKeys()) {
    SCOPED_TRACE(bytes.size());
    TempDir dir;
    writeFile(dir / "publisher.key", bytes);
    ::chmod((dir / "publisher.key").c_str(), 0644);
    // A refused key keeps both its bytes and its 0644 mode, unlike the valid key above.
    expectFailure(run({"keygen", dir / "publisher.key"}), "invalid publisher key");
    EXPECT_EQ(readWhole(dir / "publisher.key"), bytes);
    EXPECT_EQ(fileMode(dir / "publisher.key"), 0644u);
  }
}

TEST(Keygen, AKeyPathThatIsADirectoryIsReportedNotReplaced) {
  TempDir dir;
  // The file written inside turns publisher.key into a non-empty directory.
  test::writeFile(dir / "publisher.key/inside", "");
  ProcessResult result = run({"keygen", dir / "publisher.key"});
  EXPECT_EQ(result.exitStatus, 1);
  // The error line starts with the path, followed by the platform's message.
  EXPECT_THAT(result.err, HasSubstr(dir / "publisher.key: "));
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "publisher.key"));
}

class SignReleaseOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "publisher.key", test::testSigningKey());
    // The archive is the three bytes abc, whose digest and size 3 appear in the signed payload.
    writeFile(dir / "release.zip", "abc");
  }
  ProcessResult sign(const std::string& output, const std::string& version = "2.3.0") {
    return run({"sign-release", dir / "publisher.key", dir / "release.zip", version, output});
  }
  TempDir dir;
};

TEST_F(SignReleaseOutput, WritesADeterministicDescriptionThatOpensslVerifies) {
  // Under umask 077 a plain new file would get 0600. The description still ends up 0644, so its
  // mode does not follow the umask.
  const mode_t previous = ::umask(077);
  ProcessResult result = sign(dir / "update.json");
  ::umask(previous);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(fileMode(dir / "update.json"), 0644u);

  // Exact member order and spelling, so the signed bytes are reproducible.
  const std::string payload = R"({"version":"2.3.0","sha256":")" + abcDigest + R"(","size":3})";
  const std::string description = readWhole(dir / "update.json");
  std::smatch parts;
  // A 64-byte signature encodes to 86 base64 characters plus "==" padding.
  ASSERT_TRUE(std::regex_match(
      description, parts,
      std::regex(R"re(\{"payload":"([A-Za-z0-9+/=]+)","signature":"([A-Za-z0-9+/]{86}==)"\})re")))
      << description;
  EXPECT_EQ(decodeBase64(parts[1].str()), payload);
  EXPECT_TRUE(
      opensslVerifies(*decodeBase64(testPublicText), payload, *decodeBase64(parts[2].str())));
  EXPECT_FALSE(  // the check itself can fail
      opensslVerifies(*decodeBase64(testPublicText), payload + " ", *decodeBase64(parts[2].str())));

  // Signing again gives identical bytes, since Ed25519 signatures are deterministic and the
  // payload is fixed.
  ASSERT_EQ(sign(dir / "update.json").exitStatus, 0);
  EXPECT_EQ(readWhole(dir / "update.json"), description);

  // The program's own verifier accepts the description and recovers all three payload fields.
  auto release = verifyEnvelope(description, *decodeBase64(testPublicText));
  ASSERT_TRUE(release) << release.error().text;
  EXPECT_EQ(release->Version, "2.3.0");
  EXPECT_EQ(release->SHA256, abcDigest);
  EXPECT_EQ(release->Size, 3);
}

TEST_F(SignReleaseOutput, AnUnreadableOrUnusableKeyIsAnInvalidKey) {
  std::vector<std::string> keys = unusableKeys();
  keys.push_back("");  // stands for a missing file
  for (const std::string& bytes : keys) {
    SCOPED_TRACE(bytes.size());
    ::unlink((dir / "publisher.key").c_str());
    if (!bytes.empty()) writeFile(dir / "publisher.key", bytes);
    expectFailure(sign(dir / "update.json"), "invalid publisher key");
    // A key failure writes no description.
    EXPECT_FALSE(exists(dir / "update.json"));
  }
}

TEST_F(SignReleaseOutput, FileSystemFailuresAreReportedAsTheyCame) {
  // The message is the call name, the path and the system's error text, unaltered.
  expectFailure(run({"sign-release", dir / "publisher.key", dir / "missing.zip", "2.3.0",
                     dir / "update.json"}),
                "open " + dir / "missing.zip" + ": No such file or directory");

  ProcessResult result = sign(dir / "missing/update.json");
  EXPECT_EQ(result.exitStatus, 1);
  // Output goes through a temporary file beside the target, named with a .morvane-write- prefix.
  // With no parent directory its open fails, and no directory is created.
  EXPECT_THAT(result.err, StartsWith("open " + dir / "missing/.morvane-write-"));
  EXPECT_FALSE(exists(dir / "missing"));
}

TEST_F(SignReleaseOutput, AnEmptyArchiveIsSignedButNeverVerifies) {
  // Signing accepts an empty archive, so the rule against it is enforced only when verifyEnvelope
  // reads the description.
  writeFile(dir / "release.zip", "");
  ASSERT_EQ(sign(dir / "update.json").exitStatus, 0);
  auto release = verifyEnvelope(readWhole(dir / "update.json"), *decodeBase64(testPublicText));
  ASSERT_FALSE(release);
  EXPECT_EQ(release.error().text, "invalid_release");
}

}  // namespace
}  // namespace morvane
