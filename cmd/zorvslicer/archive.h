#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "zipwriter/zip_writer.h"

namespace zorv::zorvslicer {

// Name of the marker file in the frame folder and its exact contents (no
// line end). It tells a printer which frame layout the archive holds.
inline constexpr const char* kMarkerName = "zorvane";
inline constexpr const char* kMarkerText = "4.2.0";

// The archive name for an output name: ".tar.gz" becomes ".zip", and ".zip"
// is appended to any other name that does not end in it.
std::string ArchiveName(const std::string& output);

// Writes folder/zorvane (mode 0644 before the process's mask).
Error WriteMarker(const std::string& folder);

// How a member of the frame archive is kept: PNG pictures are stored as they
// are, since their own stream is the compression; anything else (the marker,
// layer heights) is deflated.
zipwriter::Method MemberMethod(const std::string& name);

// A file of the frame folder as the archive takes it: its bytes and status.
// Only regular files are members; anything else is an error.
Error ReadMemberFile(const std::string& path, std::vector<uint8_t>& bytes, struct stat& st);

// Packs every regular file directly in folder into a ZIP archive at path:
// members at the archive's root under their file names, in file-name order,
// each with its file's modification time and mode (PNG pictures stored,
// other files deflated). An existing archive of that name is replaced only
// when the new one is complete. When cancel becomes true the archive is
// abandoned and an error returned.
Error WriteFolderArchive(const std::string& folder, const std::string& path,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace zorv::zorvslicer
