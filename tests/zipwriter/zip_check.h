#pragma once

// Reading archives back for tests: with libzip (consistency checks on), by
// walking the local headers as they lie in the file, and with the outside
// tools a printer's software is likely to use (Python's zipfile, Info-ZIP's
// unzip).

#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zorv::ziptest {

struct ReadMember {
  std::string Name;
  std::string Data;
  uint16_t Method = 0;
  time_t ModTime = 0;        // from the DOS time, as libzip reads it
  uint8_t OpSys = 0;
  uint32_t Attributes = 0;   // external attributes: the mode in the high 16 bits
  std::string Timestamp;     // extended timestamp record of the directory
};

// Every member in the order the directory lists them; Error holds what went
// wrong, empty when the archive read cleanly.
struct ReadArchive {
  std::vector<ReadMember> Members;
  std::string Error;
};

inline ReadArchive ReadWithLibzip(const std::string& path) {
  ReadArchive out;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (z == nullptr) {
    out.Error = "libzip cannot open " + path + ": error " + std::to_string(err);
    return out;
  }
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) != 0) {
      out.Error = "libzip: no stat of member " + std::to_string(i);
      break;
    }
    ReadMember m;
    m.Name = st.name;
    m.Method = st.comp_method;
    m.ModTime = st.mtime;
    zip_file_get_external_attributes(z, i, 0, &m.OpSys, &m.Attributes);
    zip_uint16_t len = 0;
    const zip_uint8_t* x = zip_file_extra_field_get_by_id(z, i, 0x5455, 0, &len, ZIP_FL_CENTRAL);
    if (x != nullptr) m.Timestamp.assign(reinterpret_cast<const char*>(x), len);
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (f == nullptr) {
      out.Error = "libzip cannot open member " + m.Name + ": " + zip_strerror(z);
      break;
    }
    m.Data.resize(st.size);
    // Reading to the end checks the CRC.
    const zip_int64_t got = st.size > 0 ? zip_fread(f, m.Data.data(), st.size) : 0;
    char probe;
    const zip_int64_t end = zip_fread(f, &probe, 1);
    if (got != static_cast<zip_int64_t>(st.size) || end != 0) {
      out.Error = "libzip cannot read member " + m.Name + ": " + zip_file_strerror(f);
    }
    zip_fclose(f);
    out.Members.push_back(std::move(m));
    if (!out.Error.empty()) break;
  }
  zip_close(z);
  return out;
}

// Member names in the order their local headers lie in the file.
inline std::vector<std::string> LocalOrder(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::vector<std::string> names;
  size_t at = 0;
  while (at + 30 <= bytes.size() && u32(at) == 0x04034b50) {
    const size_t nameLen = u16(at + 26), extraLen = u16(at + 28);
    uint64_t size = u32(at + 18);
    if (size == 0xFFFFFFFFu) {
      // The ZIP64 record is the first extra record when present.
      size_t e = at + 30 + nameLen;
      size = 0;
      for (int b = 7; b >= 0; --b) size = size << 8 | static_cast<uint8_t>(bytes[e + 12 + b]);
    }
    names.push_back(bytes.substr(at + 30, nameLen));
    at += 30 + nameLen + extraLen + size;
  }
  return names;
}

struct ToolRun {
  bool Available = false;  // the tool is installed
  int Status = -1;
  std::string Output;
};

inline bool HasTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline ToolRun RunTool(const std::string& tool, const std::string& command) {
  ToolRun r;
  r.Available = HasTool(tool);
  if (!r.Available) return r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.Output.append(buf.data(), n);
  const int status = ::pclose(p);
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Python's zipfile tests every member's CRC (and that each local header
// names the member the directory names); it reports a bad member on its
// output, not in its status.
inline ToolRun PythonZipTest(const std::string& path) {
  return RunTool("python3", "python3 -m zipfile -t '" + path + "'");
}
inline bool PythonZipOk(const ToolRun& r) {
  return r.Status == 0 && r.Output.find("Done testing") != std::string::npos &&
         r.Output.find("corrupted") == std::string::npos;
}

// Info-ZIP's unzip: status 0 only when there is neither an error nor a
// warning.
inline ToolRun UnzipTest(const std::string& path) {
  return RunTool("unzip", "unzip -tq '" + path + "'");
}

// Python's zipfile and Info-ZIP's unzip, where they are installed, read the
// archive without complaint.
inline void ExpectToolsRead(const std::string& path) {
  const ToolRun py = PythonZipTest(path);
  if (py.Available) {
    EXPECT_TRUE(PythonZipOk(py)) << py.Output;
  }
  const ToolRun uz = UnzipTest(path);
  if (uz.Available) {
    EXPECT_EQ(uz.Status, 0) << uz.Output;
  }
}

}  // namespace zorv::ziptest
