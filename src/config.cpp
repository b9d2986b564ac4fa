/*
 * Reads, decodes and encodes config.json. decodeConfig binds the "targets" object to a map through
 * targetFields and decodes in strict mode. encodeConfig writes the same shape back, one object per
 * ID.
 */
#include "config.h"

#include <cstdlib>

#include "files.h"
#include "json_read.h"
#include "json_write.h"
#include "paths.h"

namespace morvane {

namespace {

json::Fields targetFields(Target& target) {
  return {json::textField("path", target.Path), json::textField("browser", target.Browser)};
}

std::string homeOrEmpty() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string();
}

}  // namespace

std::string appSupportDirFor(const std::string& home) {
  return joinPath({home, "Library/Application Support"});
}

std::string supportDir() {
  return joinPath({homeOrEmpty(), "Library/Application Support/MorvaneUpdater"});
}

Result<Targets> decodeConfig(std::string_view bytes) {
  Config config;
  // The field list binds "targets" to config.targets, so decodeDocument fills that map in place
  // and reads each entry's object through targetFields.
  json::Fields fields{json::mapField<Target>("targets", config.targets, targetFields)};
  if (auto decoded = json::decodeDocument(bytes, fields, json::Mode::Strict); !decoded)
    return std::unexpected(decoded.error().error);
  return std::move(config.targets);
}

Result<Targets> readConfig() {
  auto bytes = readFile(joinPath({supportDir(), "config.json"}));
  if (!bytes) return std::unexpected(bytes.error());
  return decodeConfig(*bytes);
}

std::string encodeConfig(const Targets& targets) {
  json::Writer writer(json::Writer::Layout::Indented);
  writer.beginObject().key("targets").beginObject();
  for (const auto& [id, target] : targets) {
    writer.key(id).beginObject().member("path", target.Path).member("browser", target.Browser);
    writer.endObject();
  }
  writer.endObject().endObject();
  return writer.take();
}

}  // namespace morvane
