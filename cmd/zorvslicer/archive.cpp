/*
 * Packs the frame folder into the printer's ZIP archive. ArchiveName picks the archive's name and
 * WriteMarker adds the marker file. WriteFolderArchive lists the folder's regular files, reads
 * each one through ReadMemberFile and passes it to the zip writer with the method that
 * MemberMethod picks. A cancel flag is checked before each member and again before the archive is
 * finished.
 */
#include "zorvslicer/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/file.h"

namespace zorv::zorvslicer {
namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct FolderFile {
  std::string name;
  std::string path;
};

}  // namespace

std::string ArchiveName(const std::string& output) {
  // Seven characters of ".tar.gz" are cut off, so "model.tar.gz" becomes "model.zip", while
  // "frames" becomes "frames.zip".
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

zipwriter::Method MemberMethod(const std::string& name) {
  return EndsWith(name, ".png") ? zipwriter::Method::kStore : zipwriter::Method::kDeflate;
}

Error ReadMemberFile(const std::string& path, std::vector<uint8_t>& bytes, struct stat& st) {
  // A link could point anywhere: it is refused, not followed.
  auto [file, err] = File::Open(path, O_RDONLY | O_NOFOLLOW);
  if (err) return Error("cannot read " + path + ": " + err.message());
  // The status is taken from the open descriptor, so the type and size describe the file that was
  // opened, not whatever the path names later.
  if (::fstat(file.Fd(), &st) != 0) return FileError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error("cannot read " + path + ": not a regular file");
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    auto [n, rerr] = file.Read(std::span<uint8_t>(bytes.data() + got, bytes.size() - got));
    if (rerr) return rerr;
    // A read of zero bytes means the file ended early; the loop stops here rather than spinning,
    // and the check below reports it.
    if (n == 0) break;
    got += n;
  }
  // Bytes added after fstat are never read, so only the first st_size bytes become the member.
  if (got != bytes.size()) return Error("cannot read " + path + ": it shrank while being read");
  return Error();
}

Error WriteFolderArchive(const std::string& folder, const std::string& path,
                         const std::atomic<bool>* cancel) {
  namespace fs = std::filesystem;
  std::vector<FolderFile> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    FolderFile f{it->path().filename().string(), it->path().string()};
    // Only regular files become members; a link could point anywhere.
    struct stat st;
    // lstat does not follow links, so a link to a regular file is skipped. An entry that cannot be
    // statted is skipped too, instead of failing the archive.
    if (::lstat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back(std::move(f));
  }
  if (ec) return Error("cannot list " + folder + ": " + ec.message());
  // Sorting makes the member order independent of the order the directory lists its entries.
  std::sort(files.begin(), files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });

  auto [zip, err] = zipwriter::Writer::Create(path);
  if (err) return err;
  // One buffer is reused for every member; ReadMemberFile resizes it to each file's size.
  std::vector<uint8_t> bytes;
  for (const FolderFile& f : files) {
    if (cancel != nullptr && cancel->load()) return Error("writing " + path + " was cancelled");
    struct stat st;
    if (auto rerr = ReadMemberFile(f.path, bytes, st)) return rerr;
    if (auto aerr = zip.Add({f.name, static_cast<int64_t>(st.st_mtime), st.st_mode}, bytes,
                            MemberMethod(f.name))) {
      return aerr;
    }
  }
  // This catches a cancel that arrives while the last member is being added, before Finish
  // completes the archive.
  if (cancel != nullptr && cancel->load()) return Error("writing " + path + " was cancelled");
  return zip.Finish();
}

}  // namespace zorv::zorvslicer
