#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "zip_reader.h"

// The members of a release archive and their unpacking into a staging directory.
namespace morvane {

// Every release archive holds exactly these files, in any order, and nothing else.
inline constexpr std::array<std::string_view, 13> archiveFiles{
    "manifest.json",      "platforms.js",      "background.js",     "updater.js",
    "content.js",         "popup.html",        "popup.js",          "popup.css",
    "README.md",          "icons/icon-16.png", "icons/icon-32.png", "icons/icon-48.png",
    "icons/icon-128.png",
};

// The limit for one member's declared size, for the sum of them, and for the bytes read.
inline constexpr uint64_t maxMemberBytes = 4194304;

// Whether the central directory records the entry as a regular file.
bool isRegularFileEntry(const ZipEntry& entry);

// Unpacks the archive's members, in central-directory order, into an existing staging directory:
// files 0644, the "icons" directory 0700. Errors: "unsafe_archive" for a member that is not a
// listed file, repeats one, breaks a size limit or fails to read; "incomplete_archive" when a
// listed file is missing; the reader's error when a member cannot be opened; platform errors.
Status stageArchive(const ZipArchive& archive, const std::string& stagingDir);

}  // namespace morvane
