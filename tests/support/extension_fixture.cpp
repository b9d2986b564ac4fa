/*
 * Builds fixture copies of the extension and turns them into in-memory ZIP archives through
 * libzip, with deliberate faults for tests of archive handling. Faults come in two layers.
 * withFault edits the member list before zipping, and the patch functions rewrite bytes of the
 * finished archive, finding each member's central-directory record and local header through the
 * end-of-central-directory record. zipMembers covers what libzip will not write itself: repeated
 * names go in under same-length placeholders and are renamed afterwards, and a recorded method is
 * written over stored data. The rest snapshots directory trees and lists staging and backup
 * entries.
 */
#include "support/extension_fixture.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "archive.h"
#include "codec.h"
#include "crypto.h"
#include "json_write.h"
#include "support/temp_dir.h"

namespace morvane::test {

namespace {

// Setup failures print to stderr and abort rather than return, so a caller never continues with a
// half-built archive.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "extension fixture: %s failed\n", what);
  std::abort();
}

ZipMember fileMember(std::string name, std::string data) {
  ZipMember member;
  member.name = std::move(name);
  member.data = std::move(data);
  return member;
}

// Icon members begin with the PNG signature bytes, and the rest are wrapped in a C comment. Both
// carry the name and version, e.g. "popup.js of version 2.2.0".
std::string memberContent(std::string_view name, const std::string& version) {
  std::string text = std::string(name) + " of version " + version + "\n";
  if (name.starts_with("icons/")) return "\x89PNG\r\n\x1a\n" + text;
  return "/* " + text + " */\n";
}

// Writes the key and an array even when the list is empty.
void writeList(json::Writer& writer, std::string_view key, const std::vector<std::string>& list) {
  writer.key(key).beginArray();
  for (const std::string& entry : list) writer.text(entry);
  writer.endArray();
}

// A name of the same length that no other member has, for libzip refuses repeated names.
std::string placeholderName(const std::string& name, const std::set<std::string>& used) {
  // Only the first character changes, A through Z, so a repeated "popup.js" becomes "Aopup.js" if
  // that is free. The length has to stay the same because renameMember overwrites the name in
  // place. If all 26 candidates are taken, setup aborts.
  std::string candidate = name;
  for (char c = 'A'; c <= 'Z'; ++c) {
    candidate[0] = c;
    if (!used.contains(candidate)) return candidate;
  }
  check(false, "finding a placeholder name");
  return {};
}

std::string sourceBytes(zip_source_t* source) {
  std::string bytes;
  zip_stat_t stat;
  if (zip_source_open(source) != 0) return bytes;  // an empty archive leaves nothing written
  // The buffer source was kept alive across zip_close, so it now holds the whole written archive:
  // its size is read, then every byte in a single read.
  check(zip_source_stat(source, &stat) == 0, "zip_source_stat");
  bytes.resize(stat.size);
  check(zip_source_read(source, bytes.data(), bytes.size()) == static_cast<zip_int64_t>(stat.size),
        "zip_source_read");
  zip_source_close(source);
  return bytes;
}

// ZIP fields are little-endian: the bytes 50 4B 01 02 read as 0x02014b50, the central-directory
// signature.
uint32_t read32(const std::string& zip, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(zip[at + i]);
  return value;
}
uint16_t read16(const std::string& zip, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(zip[at]) |
                               static_cast<unsigned char>(zip[at + 1]) << 8);
}
void write32(std::string& zip, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
void write16(std::string& zip, size_t at, uint16_t value) {
  zip[at] = static_cast<char>(value & 0xFF);
  zip[at + 1] = static_cast<char>(value >> 8);
}

// Where one member's central-directory record and local header start.
struct MemberRecord {
  std::string name;
  size_t central = 0;
  size_t local = 0;
};

// Searches from the end for the end-of-central-directory signature, then takes the entry count at
// offset 10 and the directory's start at offset 16. Each central record has its name length at 28,
// its extra and comment lengths at 30 and 32, the local header offset at 42 and the name at 46.
// The next record therefore starts 46 bytes plus those three lengths later. Records come back in
// central-directory order.
std::vector<MemberRecord> memberRecords(const std::string& zip) {
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  check(end != std::string::npos, "finding the end of the central directory");
  std::vector<MemberRecord> records;
  size_t at = read32(zip, end + 16);
  for (uint16_t i = 0; i < read16(zip, end + 10); ++i) {
    check(read32(zip, at) == 0x02014b50, "reading a central-directory record");
    const uint16_t nameLength = read16(zip, at + 28);
    records.push_back({zip.substr(at + 46, nameLength), at, read32(zip, at + 42)});
    at += 46 + nameLength + read16(zip, at + 30) + read16(zip, at + 32);
  }
  return records;
}

// Returns the first record with that name, so when a member is duplicated only the first copy is
// found.
MemberRecord recordOf(const std::string& zip, std::string_view member) {
  for (const MemberRecord& record : memberRecords(zip))
    if (record.name == member) return record;
  check(false, "finding the member to patch");
  return {};
}

// Offsets of one field in a central-directory record and in a local header.
struct FieldAt {
  size_t central;
  size_t local;
};
// Offsets follow the ZIP layout: method at 10 and 8, CRC-32 at 16 and 14, uncompressed size at 24
// and 22, and the name at 46 and 30.
constexpr FieldAt methodField{10, 8}, crcField{16, 14}, sizeField{24, 22}, nameField{46, 30};

// index is the member's position in the central directory. Both copies of the name are
// overwritten, and the lengths must match because no later offset is shifted.
void renameMember(std::string& zip, size_t index, const std::string& name) {
  const MemberRecord record = memberRecords(zip).at(index);
  check(record.name.size() == name.size(), "renaming a member to the same length");
  zip.replace(record.central + nameField.central, name.size(), name);
  zip.replace(record.local + nameField.local, name.size(), name);
}

// Like the public patch functions, this writes the central record and the local header alike.
void patchMethodAt(std::string& zip, const MemberRecord& record, uint16_t method) {
  write16(zip, record.central + methodField.central, method);
  write16(zip, record.local + methodField.local, method);
}

}  // namespace

// Keys come out in a fixed order. key and optional_host_permissions are omitted when empty, while
// permissions and host_permissions are always written, even as empty arrays.
std::string manifestJson(const FixtureManifest& manifest) {
  json::Writer writer(json::Writer::Layout::Indented);
  writer.beginObject()
      .member("manifest_version", manifest.manifestVersion)
      .member("name", manifest.name)
      .member("version", manifest.version);
  if (!manifest.key.empty()) writer.member("key", manifest.key);
  writer.key("background").beginObject().member("service_worker", manifest.serviceWorker);
  writer.endObject();
  writeList(writer, "permissions", manifest.permissions);
  writeList(writer, "host_permissions", manifest.hostPermissions);
  if (!manifest.optionalHostPermissions.empty())
    writeList(writer, "optional_host_permissions", manifest.optionalHostPermissions);
  writer.endObject();
  return writer.take();
}

// Members follow archiveFiles order. Only manifest.json is generated from the manifest; every
// other file is built from its name and the version.
std::vector<ZipMember> extensionMembers(const FixtureManifest& manifest) {
  std::vector<ZipMember> members;
  for (std::string_view name : archiveFiles) {
    std::string data =
        name == "manifest.json" ? manifestJson(manifest) : memberContent(name, manifest.version);
    members.push_back(fileMember(std::string(name), std::move(data)));
  }
  return members;
}

void writeExtension(const std::string& dir, const FixtureManifest& manifest) {
  std::filesystem::create_directories(dir);
  for (const ZipMember& member : extensionMembers(manifest))
    writeFile(dir + "/" + member.name, member.data);
}

// Each fault changes only the list; zipMembers writes the bytes later. The named lambda aborts
// when the member is absent, for example if popup.css was already removed.
std::vector<ZipMember> withFault(std::vector<ZipMember> members, ArchiveFault fault) {
  auto named = [&members](std::string_view name) {
    auto found = std::ranges::find(members, name, &ZipMember::name);
    check(found != members.end(), "finding the member for a fault");
    return found;
  };
  switch (fault) {
    case ArchiveFault::None:
      break;
    case ArchiveFault::ExtraEntry:
      members.push_back(fileMember("notes.txt", "not part of a release\n"));
      break;
    case ArchiveFault::DirectoryEntry: {
      // Inserted before the first icons/ member, or at the end if there is none. It is stored,
      // empty, with the Unix directory mode 040755 in the upper 16 bits of the external
      // attributes.
      auto firstIcon = std::ranges::find_if(
          members, [](const ZipMember& m) { return m.name.starts_with("icons/"); });
      ZipMember directory = fileMember("icons/", "");
      directory.deflate = false;
      directory.externalAttributes = 040755u << 16;
      members.insert(firstIcon, directory);
      break;
    }
    case ArchiveFault::DuplicateName: {
      auto popup = named("popup.js");
      // The copy is taken before insert, and it lands directly after the original.
      ZipMember copy = *popup;
      members.insert(popup + 1, copy);
      break;
    }
    case ArchiveFault::SymlinkEntry: {
      auto css = named("popup.css");
      // A symbolic link's data is its target, so popup.css points to popup.js, and mode 0120777
      // marks it as a link.
      css->data = "popup.js";
      css->externalAttributes = 0120777u << 16;
      break;
    }
    case ArchiveFault::MissingMember:
      members.erase(named("popup.css"));
      break;
    case ArchiveFault::OtherMethod:
      // recordedMethod makes zipMembers store the bytes and then write 12 over both method fields.
      named("popup.css")->recordedMethod = 12;
      break;
  }
  return members;
}

std::string zipMembers(const std::vector<ZipMember>& members) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty in-memory source receives the archive. zip_source_keep holds an extra reference, so
  // the buffer outlives zip_close and can be read afterwards.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  check(buffer != nullptr, "zip_source_buffer_create");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  check(archive != nullptr, "zip_open_from_source");

  std::set<std::string> used;
  std::vector<std::pair<size_t, std::string>> repeated;
  for (size_t i = 0; i < members.size(); ++i) {
    const ZipMember& member = members[i];
    std::string name = member.name;
    // A name already used gets a placeholder, and its index and real name are remembered so it can
    // be renamed once the bytes exist.
    if (!used.insert(name).second) {
      name = placeholderName(name, used);
      used.insert(name);
      repeated.emplace_back(i, member.name);
    }
    // With freep 0, libzip does not free these bytes. They belong to members, which outlives
    // zip_close, where they are read.
    zip_source_t* data = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
    check(data != nullptr, "zip_source_buffer");
    const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_GUESS);
    check(index >= 0, "zip_file_add");
    // A recorded method forces storing, so the data stay raw whatever method is later written over
    // the headers.
    const bool deflate = member.deflate && !member.recordedMethod;
    check(zip_set_file_compression(archive, index, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) == 0,
          "zip_set_file_compression");
    check(zip_file_set_external_attributes(archive, index, 0, member.hostSystem,
                                           member.externalAttributes) == 0,
          "zip_file_set_external_attributes");
  }
  check(zip_close(archive) == 0, "zip_close");
  std::string zip = sourceBytes(buffer);
  zip_source_free(buffer);

  // Placeholders get their real names back. records.at(i) relies on the central directory listing
  // members in the order they were added. An empty archive has no bytes and so no records.
  for (const auto& [index, name] : repeated) renameMember(zip, index, name);
  const std::vector<MemberRecord> records =
      zip.empty() ? std::vector<MemberRecord>{} : memberRecords(zip);
  for (size_t i = 0; i < members.size(); ++i)
    if (members[i].recordedMethod) patchMethodAt(zip, records.at(i), *members[i].recordedMethod);
  return zip;
}

// Paths come sorted from snapshotTree's map, and entries ending in "/" are directories, which are
// left out.
std::string zipDirectory(const std::string& dir, ArchiveFault fault) {
  std::vector<ZipMember> members;
  for (const auto& [path, content] : snapshotTree(dir))
    if (!path.ends_with("/")) members.push_back(fileMember(path, content));
  return zipMembers(withFault(std::move(members), fault));
}

std::string zipExtension(const FixtureManifest& manifest, ArchiveFault fault) {
  return zipMembers(withFault(extensionMembers(manifest), fault));
}

// Only the uncompressed-size field is written; the compressed size stays as it was.
void patchDeclaredSize(std::string& zip, std::string_view member, uint32_t size) {
  const MemberRecord record = recordOf(zip, member);
  write32(zip, record.central + sizeField.central, size);
  write32(zip, record.local + sizeField.local, size);
}

void patchCrc(std::string& zip, std::string_view member, uint32_t crc) {
  const MemberRecord record = recordOf(zip, member);
  write32(zip, record.central + crcField.central, crc);
  write32(zip, record.local + crcField.local, crc);
}

void patchMethod(std::string& zip, std::string_view member, uint16_t method) {
  patchMethodAt(zip, recordOf(zip, member), method);
}

// The hex is lower-case and the size is the archive's byte length, so a 1000-byte archive gives
// size 1000.
Release releaseFor(std::string_view zip, std::string version) {
  return Release{std::move(version), encodeHexLower(sha256(zip)), static_cast<int64_t>(zip.size())};
}

// Errors are ignored, so a missing directory gives an empty map. Symbolic links are not followed;
// each one is recorded as "-> " plus its target. Directories get a trailing "/" and empty content.
std::map<std::string, std::string> snapshotTree(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(dir, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    const std::string relative = it->path().lexically_relative(dir).string();
    if (it->is_symlink(ignored))
      tree[relative] = "-> " + fs::read_symlink(it->path(), ignored).string();
    else if (it->is_directory(ignored))
      tree[relative + "/"] = "";
    else
      tree[relative] = readWhole(it->path().string());
  }
  return tree;
}

namespace {
// Lists one level only, sorted by name. A directory that cannot be read yields an empty list.
std::vector<std::string> entriesWithPrefix(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator(dir, ignored);
       it != std::filesystem::directory_iterator(); it.increment(ignored)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  }
  std::ranges::sort(names);
  return names;
}
}  // namespace

std::vector<std::string> stagingEntries(const std::string& dir) {
  return entriesWithPrefix(dir, ".morvane-stage-");
}

std::vector<std::string> backupEntries(const std::string& dir) {
  return entriesWithPrefix(dir, ".morvane-backup-");
}

}  // namespace morvane::test
