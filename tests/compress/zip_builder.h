#pragma once

// Small ZIP archives built in tests, including hostile ones: names that lead
// out of a folder, sizes that lie, files cut short.

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zorv::testing {

struct ZipMember {
  std::string name;
  std::string content;
};

// Writes the members in order (DEFLATE) into a new archive at path; false
// when libzip refuses (it accepts any name, "../x" and "/abs" included).
inline bool WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (z == nullptr) return false;
  for (const ZipMember& m : members) {
    zip_source_t* src = zip_source_buffer(z, m.content.data(), m.content.size(), 0);
    const zip_int64_t i = src ? zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW) : -1;
    if (i < 0) {
      if (src) zip_source_free(src);
      zip_discard(z);
      return false;
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 6);
  }
  return zip_close(z) == 0;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Rewrites the uncompressed size that the local header and the central
// directory give every member of the archive at path.
inline void ClaimSize(const std::string& path, uint32_t size) {
  std::string bytes = ReadBytes(path);
  auto put = [&](size_t at) { std::memcpy(bytes.data() + at, &size, 4); };  // little-endian host
  for (size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04", 4) == 0) put(i + 22);
    if (bytes.compare(i, 4, "PK\x01\x02", 4) == 0) put(i + 24);
  }
  WriteBytes(path, bytes);
}

// Renames every member called from to to (names of the same length), in the
// local headers and the central directory alike; libzip itself never writes
// two members of one name.
inline void RenameMembers(const std::string& path, const std::string& from, const std::string& to) {
  std::string bytes = ReadBytes(path);
  auto rename = [&](size_t header, size_t lengthAt, size_t nameAt) {
    uint16_t n = 0;
    std::memcpy(&n, bytes.data() + header + lengthAt, 2);
    if (n == from.size() && bytes.compare(header + nameAt, n, from) == 0) {
      bytes.replace(header + nameAt, n, to);
    }
  };
  for (size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04", 4) == 0) rename(i, 26, 30);
    if (bytes.compare(i, 4, "PK\x01\x02", 4) == 0) rename(i, 28, 46);
  }
  WriteBytes(path, bytes);
}

}  // namespace zorv::testing
