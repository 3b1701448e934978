#include "zorvslicer/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/file.h"

namespace zorv::zorvslicer {
namespace {

// DEFLATE level of the members. libzip's default (9) is about ten times
// slower than 6 for almost no gain on frames, which are compressed already.
constexpr zip_uint32_t kDeflateLevel = 6;

// ZIP extra field "extended timestamp": the modification time in UTC. The
// DOS time of a member has no time zone and 2-second steps; with this field
// unzip tools restore the exact time wherever the archive is opened.
constexpr zip_uint16_t kExtendedTimestamp = 0x5455;

struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipOwner = std::unique_ptr<zip_t, ZipDiscard>;

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ZipError(zip_t* z) { return zip_error_strerror(zip_get_error(z)); }

struct Member {
  std::string name;
  std::string path;
  struct stat st;
};

int Cancelled(zip_t*, void* flag) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

Error AddMember(zip_t* z, const Member& m) {
  zip_source_t* src = zip_source_file(z, m.path.c_str(), 0, -1);
  if (!src) return Error("cannot read " + m.path + ": " + ZipError(z));
  const zip_int64_t idx = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);  // still ours when adding failed
    return Error("cannot add " + m.name + ": " + ZipError(z));
  }
  const auto i = static_cast<zip_uint64_t>(idx);
  const uint32_t mtime = static_cast<uint32_t>(m.st.st_mtime);
  const zip_uint8_t stamp[5] = {1,  // flags: modification time present
                                static_cast<zip_uint8_t>(mtime), static_cast<zip_uint8_t>(mtime >> 8),
                                static_cast<zip_uint8_t>(mtime >> 16),
                                static_cast<zip_uint8_t>(mtime >> 24)};
  if (zip_set_file_compression(z, i, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
      zip_file_set_mtime(z, i, m.st.st_mtime, 0) != 0 ||
      zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(m.st.st_mode & 0xffff) << 16) !=
          0 ||
      zip_file_extra_field_set(z, i, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW, stamp,
                               sizeof stamp, ZIP_FL_LOCAL | ZIP_FL_CENTRAL) < 0) {
    return Error("cannot set the attributes of " + m.name + ": " + ZipError(z));
  }
  return Error();
}

}  // namespace

std::string ArchiveName(const std::string& output) {
  if (EndsWith(output, ".tar.gz")) return output.substr(0, output.size() - 7) + ".zip";
  if (EndsWith(output, ".zip")) return output;
  return output + ".zip";
}

Error WriteMarker(const std::string& folder) {
  const std::string path = folder + "/" + kMarkerName;
  if (auto err = WriteFileAtomic(path, std::string_view(kMarkerText), 0644)) {
    return Error("cannot write " + path + ": " + err.message());
  }
  return Error();
}

Error WriteFolderArchive(const std::string& folder, const std::string& path,
                         const std::atomic<bool>* cancel) {
  namespace fs = std::filesystem;
  std::vector<Member> members;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    Member m;
    m.name = it->path().filename().string();
    m.path = it->path().string();
    // Only regular files become members; a link could point anywhere.
    if (::lstat(m.path.c_str(), &m.st) != 0 || !S_ISREG(m.st.st_mode)) continue;
    members.push_back(std::move(m));
  }
  if (ec) return Error("cannot list " + folder + ": " + ec.message());
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.name < b.name; });

  int err = 0;
  ZipOwner z(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    Error out("cannot create " + path + ": " + zip_error_strerror(&e));
    zip_error_fini(&e);
    return out;
  }
  if (cancel) {
    zip_register_cancel_callback_with_state(z.get(), Cancelled, nullptr,
                                            const_cast<std::atomic<bool>*>(cancel));
  }
  for (const Member& m : members) {
    if (auto e = AddMember(z.get(), m)) return e;
  }
  // The members are read and compressed here; the archive appears under its
  // name only when it is complete.
  if (zip_close(z.get()) != 0) return Error("cannot write " + path + ": " + ZipError(z.get()));
  z.release();  // closed and freed by zip_close
  return Error();
}

}  // namespace zorv::zorvslicer
