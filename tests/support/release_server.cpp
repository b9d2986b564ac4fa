/*
 * Starts, for one test at a time, an HTTPS release server script on a fixed loopback port and
 * steers it through files in a temporary directory. testPki builds a CA and three leaf
 * certificates with the openssl command once and publishes them by renaming a finished directory
 * into place. The ReleaseServer constructor takes an exclusive flock on a file in that PKI, writes
 * control.json, forks python3 and polls until a ready file exists and the port accepts a
 * connection. setBehaviour rewrites control.json for later requests, and requestedPaths reads the
 * log the script writes. stop, called from the destructor or a failed start, terminates and reaps
 * the child and then drops the lock.
 */
#include "support/release_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "codec.h"
#include "crypto.h"
#include "json_write.h"
#include "publisher.h"
#include "support/process.h"

namespace morvane::test {

namespace {

// Runs openssl from dir, so relative file names in args are read and written there; a nonzero exit
// throws with stderr followed by stdout. After the insert, args[1] is the subcommand, such as
// "req".
void openssl(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), onPath("openssl"));
  ProcessOptions options;
  options.workingDirectory = dir;
  ProcessResult result = runProcess(args, options);
  if (result.exitStatus != 0)
    throw std::runtime_error("openssl " + args[1] + " failed: " + result.err + result.out);
}

// Arguments that make a fresh unencrypted 2048-bit RSA key along with the request, saved as
// <name>.key.
std::vector<std::string> newKey(const std::string& name) {
  return {"-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key"};
}

// The config is copied into dir because every openssl call names it relatively. The CA comes first
// since signedByCa reads ca.pem and ca.key; the two CA-signed certificates get distinct serials, 2
// and 3.
void makeCertificates(const std::string& dir) {
  writeFile(dir + "/openssl.cnf",
            readWhole(std::string(MORVANE_SOURCE_DIR) + "/tests/support/loopback-pki.cnf"));
  auto selfSigned = [&](const std::string& name, const std::string& subject,
                        const std::string& section) {
    std::vector<std::string> args = {"req",         "-x509", "-config", "openssl.cnf",
                                     "-extensions", section, "-subj",   subject,
                                     "-days",       "3650",  "-out",    name + ".pem"};
    for (auto& a : newKey(name)) args.push_back(a);
    openssl(dir, args);
  };
  // A request with subject CN=name is written to name.csr, then the CA signs it into name.pem with
  // extensions from the given config section.
  auto signedByCa = [&](const std::string& name, const std::string& section, int serial) {
    std::vector<std::string> request = {"req",   "-new",        "-config", "openssl.cnf",
                                        "-subj", "/CN=" + name, "-out",    name + ".csr"};
    for (auto& a : newKey(name)) request.push_back(a);
    openssl(dir, request);
    openssl(dir, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-set_serial", std::to_string(serial), "-days", "3650", "-extfile", "openssl.cnf",
                  "-extensions", section, "-out", name + ".pem"});
  };
  selfSigned("ca", "/CN=Morvane Test CA", "ca");
  signedByCa("server", "server", 2);
  signedByCa("wrong-host", "wrong_host", 3);
  // Not signed by the CA: the same name as the trusted one, so only the trust chain differs.
  selfSigned("untrusted", "/CN=127.0.0.1", "server");
}

// Maps the enum to the file base name that makeCertificates uses; the return after the switch
// covers values outside the enumerators.
std::string certificateName(Certificate certificate) {
  switch (certificate) {
    case Certificate::Trusted:
      return "server";
    case Certificate::WrongHost:
      return "wrong-host";
    case Certificate::Untrusted:
      return "untrusted";
  }
  return "server";
}

// Spells the framing as it is written into control.json; a value outside the enumerators falls
// back to "length".
std::string framingName(Framing framing) {
  switch (framing) {
    case Framing::Length:
      return "length";
    case Framing::Close:
      return "close";
    case Framing::Chunked:
      return "chunked";
  }
  return "length";
}

bool acceptsConnections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

// An existing ca.pem is taken as a complete PKI, which holds because the directory only appears
// through the rename below.
std::string testPki() {
  const std::string pki = MORVANE_TEST_PKI;
  if (exists(pki + "/ca.pem")) return pki;
  // Made aside and renamed into place whole, so a parallel test sees all of it or nothing.
  std::filesystem::create_directories(std::filesystem::path(pki).parent_path());
  // mkdtemp replaces the six X's in place, giving a scratch directory beside the final one, so the
  // rename stays within one directory.
  std::string scratch = pki + ".tmp-XXXXXX";
  if (::mkdtemp(scratch.data()) == nullptr) throw std::runtime_error("mkdtemp " + scratch);
  try {
    makeCertificates(scratch);
  } catch (...) {
    std::filesystem::remove_all(scratch);
    throw;
  }
  // rename fails when pki already exists as a non-empty directory; the scratch copy is then
  // discarded, and the existing directory is used if it holds ca.pem.
  if (::rename(scratch.c_str(), pki.c_str()) != 0) {
    std::filesystem::remove_all(scratch);  // another test made it first
    if (!exists(pki + "/ca.pem")) throw std::runtime_error("cannot create " + pki);
  }
  return pki;
}

// The lock is taken before anything else and held until stop, so a second server in another test
// process blocks here instead of competing for MORVANE_TEST_PORT; flock is retried when a signal
// interrupts it.
ReleaseServer::ReleaseServer(Certificate certificate) {
  const std::string pki = testPki();
  lockFd_ = ::open((pki + "/server.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) throw std::runtime_error("open " + pki + "/server.lock");
  while (::flock(lockFd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lockFd_);
      throw std::runtime_error("flock " + pki + "/server.lock");
    }
  }
  // The control file is written before the server starts, so it exists, holding an empty object,
  // from the first request on.
  std::filesystem::create_directories(root());
  writeControl();

  const std::string name = certificateName(certificate);
  const std::string ready = dir_ / "ready";
  std::vector<std::string> args = {
      "python3",   std::string(MORVANE_SOURCE_DIR) + "/tests/support/release_server.py",
      "--port",    std::to_string(MORVANE_TEST_PORT),
      "--cert",    pki + "/" + name + ".pem",
      "--key",     pki + "/" + name + ".key",
      "--root",    root(),
      "--control", dir_ / "control.json",
      "--log",     dir_ / "requests.log",
      "--ready",   ready};
  // The char* array points into args and is built before fork, so the child only opens files,
  // duplicates descriptors and execs; execvp looks up python3 on PATH, and _exit(127) ends the
  // child without running the parent's destructors when exec fails.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string output = dir_ / "server.out";

  pid_ = ::fork();
  if (pid_ == 0) {
    // The child's stdout and stderr both go to server.out, which giveUp appends to its error
    // message; stdin reads from /dev/null.
    int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }

  // giveUp stops the child and releases the lock before throwing, since the destructor does not
  // run for a constructor that throws.
  auto giveUp = [&](const std::string& why) {
    stop();
    throw std::runtime_error("release server: " + why + "\n" + readWhole(output));
  };
  if (pid_ < 0) giveUp("fork failed");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms, for at most 30 seconds, until the ready file exists and a connection to the
  // port succeeds.
  while (!exists(ready) || !acceptsConnections(MORVANE_TEST_PORT)) {
    int status = 0;
    // A child that already exited is reaped here, and pid_ is cleared so stop neither signals it
    // nor waits on it again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      giveUp("exited before it was ready");
    }
    if (std::chrono::steady_clock::now() > deadline) giveUp("not ready in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ReleaseServer::~ReleaseServer() {
  stop();
}

// Sends SIGTERM, then waits for the child, retrying on EINTR, so the process is gone before the
// lock is released below.
void ReleaseServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);  // releases the lock
    lockFd_ = -1;
  }
}

std::string ReleaseServer::url(std::string_view path) {
  return std::string(MORVANE_TEST_ORIGIN) + std::string(path);
}

// Replaces an existing entry for the same path in place, keeping its position, or appends a new
// one; either way control.json is rewritten at once.
void ReleaseServer::setBehaviour(std::string_view path, const Behaviour& behaviour) {
  for (auto& [p, b] : behaviours_) {
    if (p == path) {
      b = behaviour;
      writeControl();
      return;
    }
  }
  behaviours_.emplace_back(std::string(path), behaviour);
  writeControl();
}

// Writes one object keyed by path, in behaviours_ order; optional fields appear only when set, and
// stall_seconds only with stall_after. For withStallAfter(10, 5) the entry gets "stall_after": 10
// and "stall_seconds": 5.
void ReleaseServer::writeControl() const {
  json::Writer writer(json::Writer::Layout::Indented);
  writer.beginObject();
  for (const auto& [path, b] : behaviours_) {
    writer.key(path).beginObject();
    writer.member("status", int64_t{b.status});
    if (!b.location.empty()) writer.member("location", b.location);
    writer.member("framing", framingName(b.framing));
    if (b.bodySize) writer.member("body_size", *b.bodySize);
    if (b.declaredLength) writer.member("declare_length", *b.declaredLength);
    if (b.sendOnly) writer.member("send_only", *b.sendOnly);
    if (b.stallAfter) {
      writer.member("stall_after", *b.stallAfter);
      writer.member("stall_seconds", int64_t{b.stallSeconds});
      if (b.holdUntilReleased) writer.member("hold_until", dir_ / "released");
    }
    if (b.endless) writer.member("endless", true);
    writer.endObject();
  }
  writer.endObject();
  // Replaced whole: the server reads it on every request.
  const std::string control = dir_ / "control.json";
  // Written under a temporary name beside control.json and then renamed over it, so a reader sees
  // either the old file or the new one.
  writeFile(control + ".tmp", writer.bytes());
  std::filesystem::rename(control + ".tmp", control);
}

void ReleaseServer::releaseHeld() {
  // Creates an empty file named released in the server directory, the path writeControl gives as
  // hold_until.
  writeFile(dir_ / "released", "");
}

// Returns an empty list until the log file exists; otherwise one entry per line, in file order.
std::vector<std::string> ReleaseServer::requestedPaths() const {
  std::vector<std::string> paths;
  const std::string log = dir_ / "requests.log";
  if (!exists(log)) return paths;
  std::istringstream lines(readWhole(log));
  for (std::string line; std::getline(lines, line);) paths.push_back(line);
  return paths;
}

std::string testSigningKey() {
  return readWhole(std::string(MORVANE_SOURCE_DIR) + "/tests/fixtures/test-publisher.key");
}

// An empty signingKey selects the test publisher key.
std::string signedDescription(std::string_view version, std::string_view archive,
                              std::string_view signingKey) {
  return releaseDescription(signingKey.empty() ? testSigningKey() : std::string(signingKey),
                            archive, std::string(version));
}

// The archive and the description go to root plus their URL paths, so the server answers them at
// archivePath and descriptionPath. The returned triple is the version, the archive's SHA-256 in
// lowercase hex, and its size in bytes.
Release writeSignedRelease(const std::string& root, std::string_view version,
                           std::string_view archive) {
  writeFile(root + std::string(archivePath), std::string(archive));
  writeFile(root + std::string(descriptionPath), signedDescription(version, archive));
  return Release{std::string(version), encodeHexLower(sha256(archive)),
                 static_cast<int64_t>(archive.size())};
}

}  // namespace morvane::test
