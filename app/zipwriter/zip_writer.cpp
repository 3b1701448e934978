#include "zipwriter/zip_writer.h"

#include <fcntl.h>

#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace zorv::zipwriter {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;

constexpr uint16_t kZip64Field = 0x0001;
// "Extended timestamp": the modification time in UTC. The DOS time has no
// time zone and 2-second steps; with this field unzip tools restore the
// exact time wherever the archive is opened.
constexpr uint16_t kTimestampField = 0x5455;
// Free room in a local header (the record zipalign uses for alignment);
// readers skip records they do not know.
constexpr uint16_t kPaddingField = 0xD935;

constexpr uint16_t kVersionPlain = 20;  // 2.0: DEFLATE, folders
constexpr uint16_t kVersionZip64 = 45;  // 4.5: ZIP64 records
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint16_t kFlagUtf8 = 1 << 11;

constexpr size_t kLocalFixed = 30;
constexpr size_t kTimestampSize = 4 + 5;
constexpr size_t kBufferSize = size_t(1) << 20;
// Bytes written between two hand-overs to the disk's background writeback.
constexpr uint64_t kWritebackStep = uint64_t(8) << 20;

void Put16(std::vector<uint8_t>& out, uint64_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

void PutTimestamp(std::vector<uint8_t>& out, int64_t mtime) {
  Put16(out, kTimestampField);
  Put16(out, 5);
  out.push_back(1);  // flags: modification time present
  Put32(out, static_cast<uint32_t>(mtime));
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

uint32_t DosDateTime(int64_t unixTime) {
  const time_t t = static_cast<time_t>(unixTime);
  struct tm tm {};
  if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
    return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  }
  if (tm.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  const uint32_t date = static_cast<uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  const uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

struct Writer::Entry {
  std::string Name;
  uint64_t Offset = 0;      // of the local header
  uint64_t Size = 0;        // uncompressed
  uint64_t Compressed = 0;  // as written
  uint32_t Crc = 0;
  uint32_t DosTime = 0;
  int64_t ModTime = 0;
  uint32_t Mode = 0;
  uint16_t Method = 0;
  uint16_t Flags = 0;
  bool Zip64Sizes = false;  // sizes in a ZIP64 record of the local header
  size_t Variable = 0;      // bytes after the fixed local header: name and extra records
};

Writer::Writer() = default;
Writer::~Writer() {
  if (deflater_ != nullptr) libdeflate_free_compressor(deflater_);
  // file_ removes the temporary file unless Finish committed it.
}

Writer::Writer(Writer&& o) noexcept
    : path_(std::move(o.path_)),
      settings_(o.settings_),
      file_(std::move(o.file_)),
      entries_(std::move(o.entries_)),
      buffer_(std::move(o.buffer_)),
      compressed_(std::move(o.compressed_)),
      offset_(o.offset_),
      handedOver_(o.handedOver_),
      deflater_(std::exchange(o.deflater_, nullptr)),
      failed_(std::move(o.failed_)),
      finished_(o.finished_) {}

Writer& Writer::operator=(Writer&& o) noexcept {
  if (this != &o) {
    if (deflater_ != nullptr) libdeflate_free_compressor(deflater_);
    path_ = std::move(o.path_);
    settings_ = o.settings_;
    file_ = std::move(o.file_);
    entries_ = std::move(o.entries_);
    buffer_ = std::move(o.buffer_);
    compressed_ = std::move(o.compressed_);
    offset_ = o.offset_;
    handedOver_ = o.handedOver_;
    deflater_ = std::exchange(o.deflater_, nullptr);
    failed_ = std::move(o.failed_);
    finished_ = o.finished_;
  }
  return *this;
}

std::pair<Writer, Error> Writer::Create(const std::string& path, const Settings& settings) {
  Writer w;
  auto [file, err] = AtomicFile::Create(path, settings.FileMode);
  if (err) return {std::move(w), Error("cannot create " + path + ": " + err.message())};
  w.path_ = path;
  w.settings_ = settings;
  w.file_ = std::move(file);
  w.buffer_.reserve(kBufferSize);
  return {std::move(w), Error()};
}

size_t Writer::Count() const { return entries_.size(); }
const std::string& Writer::NameOf(size_t index) const { return entries_.at(index).Name; }

Error Writer::fail(Error err) {
  if (!failed_) failed_ = Error("cannot write " + path_ + ": " + err.message());
  return failed_;
}

Error Writer::flush() {
  if (buffer_.empty()) return {};
  Error err = file_.Out().WriteAll(buffer_);
  buffer_.clear();
  if (!err) startWriteback();
  return err;
}

// The archive is flushed to the disk before it takes its name. Handing what
// is written to the disk's writeback as the archive grows (without waiting
// for it) leaves that flush only the last few megabytes to wait for. A
// hint: a failure here is found by the flush.
void Writer::startWriteback() {
  const uint64_t onFile = offset_ - buffer_.size();
  if (onFile - handedOver_ < kWritebackStep) return;
  (void)::sync_file_range(file_.Out().Fd(), static_cast<off_t>(handedOver_),
                          static_cast<off_t>(onFile - handedOver_), SYNC_FILE_RANGE_WRITE);
  handedOver_ = onFile;
}

Error Writer::append(std::span<const uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (auto err = flush()) return err;
  }
  if (bytes.size() >= kBufferSize) {
    if (auto err = file_.Out().WriteAll(bytes)) return err;
    offset_ += bytes.size();
    startWriteback();
    return {};
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  offset_ += bytes.size();
  return {};
}

Error Writer::compressInto(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  if (deflater_ == nullptr) {
    deflater_ = libdeflate_alloc_compressor(settings_.DeflateLevel);
    if (deflater_ == nullptr) return Error("no DEFLATE compressor of level " + std::to_string(settings_.DeflateLevel));
  }
  // Only output smaller than the input is worth keeping; anything else is
  // stored. libdeflate returns 0 when its output does not fit.
  out.resize(data.size() > 1 ? data.size() - 1 : 0);
  const size_t n = out.empty() ? 0
                               : libdeflate_deflate_compress(deflater_, data.data(), data.size(),
                                                             out.data(), out.size());
  out.resize(n);
  return {};
}

std::vector<uint8_t> Writer::localHeader(const Entry& e) const {
  std::vector<uint8_t> h;
  h.reserve(kLocalFixed + e.Variable);
  Put32(h, kLocalSignature);
  Put16(h, e.Zip64Sizes ? kVersionZip64 : kVersionPlain);
  Put16(h, e.Flags);
  Put16(h, e.Method);
  Put32(h, e.DosTime);
  Put32(h, e.Crc);
  Put32(h, e.Zip64Sizes ? 0xFFFFFFFFu : e.Compressed);
  Put32(h, e.Zip64Sizes ? 0xFFFFFFFFu : e.Size);
  Put16(h, e.Name.size());
  Put16(h, e.Variable - e.Name.size());
  PutText(h, e.Name);
  if (e.Zip64Sizes) {
    // In a local header the record holds both sizes.
    Put16(h, kZip64Field);
    Put16(h, 16);
    Put64(h, e.Size);
    Put64(h, e.Compressed);
  }
  PutTimestamp(h, e.ModTime);
  const size_t used = h.size() - kLocalFixed;
  if (used < e.Variable) {
    const size_t room = e.Variable - used;  // at least 4: a record header
    Put16(h, kPaddingField);
    Put16(h, room - 4);
    h.resize(h.size() + room - 4, 0);
  }
  return h;
}

Error Writer::Add(const Member& member, std::span<const uint8_t> data, Method method,
                  size_t nameRoom) {
  if (failed_) return failed_;
  if (finished_ || !file_.Out().IsOpen()) return fail(Error("the archive is closed"));
  // Name and extra records share the local header's 16-bit lengths.
  if (member.Name.empty() || nameRoom > 1024 || member.Name.size() + nameRoom > 60000) {
    return fail(Error("a member name must have 1 to 60000 bytes"));
  }
  Entry e;
  e.Name = member.Name;
  e.Offset = offset_;
  e.Size = data.size();
  e.Crc = static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
  e.ModTime = member.ModTime;
  e.DosTime = DosDateTime(member.ModTime);
  e.Mode = member.Mode;
  e.Flags = IsAscii(e.Name) ? 0 : kFlagUtf8;

  std::span<const uint8_t> body = data;
  e.Method = static_cast<uint16_t>(Method::kStore);
  if (method == Method::kDeflate) {
    if (auto err = compressInto(data, compressed_)) return fail(std::move(err));
    if (!compressed_.empty()) {
      body = compressed_;
      e.Method = static_cast<uint16_t>(Method::kDeflate);
    }
  }
  e.Compressed = body.size();
  e.Zip64Sizes = e.Size >= settings_.Zip64Bytes || e.Compressed >= settings_.Zip64Bytes;
  // Room kept for a longer name must hold a whole padding record (4 bytes of
  // header) whatever part of it a rename takes.
  const size_t room = nameRoom > 0 ? nameRoom + 4 : 0;
  e.Variable = e.Name.size() + (e.Zip64Sizes ? 20 : 0) + kTimestampSize + room;

  const std::vector<uint8_t> header = localHeader(e);
  if (auto err = append(header)) return fail(std::move(err));
  if (auto err = append(body)) return fail(std::move(err));
  entries_.push_back(std::move(e));
  return {};
}

Error Writer::Rename(size_t index, const std::string& name) {
  if (failed_) return failed_;
  if (index >= entries_.size()) return fail(Error("no member number " + std::to_string(index)));
  Entry& e = entries_[index];
  if (name == e.Name) return {};
  const size_t fixedExtra = (e.Zip64Sizes ? 20 : 0) + kTimestampSize;
  const size_t needed = name.size() + fixedExtra;
  // What is left after the new name must be nothing or a whole record.
  if (name.empty() || needed > e.Variable || (e.Variable - needed > 0 && e.Variable - needed < 4)) {
    return fail(Error("the local header of " + e.Name + " has no room for the name " + name));
  }
  e.Name = name;
  e.Flags = IsAscii(e.Name) ? 0 : kFlagUtf8;
  // The header may still be in the buffer: everything goes to the file
  // before it is patched in place.
  if (auto err = flush()) return fail(std::move(err));
  const std::vector<uint8_t> header = localHeader(e);
  size_t done = 0;
  while (done < header.size()) {
    const ssize_t n = ::pwrite(file_.Out().Fd(), header.data() + done, header.size() - done,
                               static_cast<off_t>(e.Offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(FileError("write", file_.TempPath(), n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  return {};
}

Error Writer::Finish() {
  if (failed_) return failed_;
  if (finished_ || !file_.Out().IsOpen()) return fail(Error("the archive is closed"));
  const std::vector<const Entry*> order = inNameOrder();
  for (size_t i = 1; i < order.size(); ++i) {
    if (order[i]->Name == order[i - 1]->Name) {
      return fail(Error("two members are named " + order[i]->Name));
    }
  }
  const uint64_t dirOffset = offset_;
  std::vector<uint8_t> h;
  for (const Entry* e : order) {
    h.clear();
    putCentralRecord(*e, h);
    if (auto err = append(h)) return fail(std::move(err));
  }
  h.clear();
  putEndRecords(dirOffset, offset_ - dirOffset, h);
  if (auto err = append(h)) return fail(std::move(err));
  if (auto err = flush()) return fail(std::move(err));
  if (auto err = file_.CommitDurable()) return fail(std::move(err));
  finished_ = true;
  return {};
}

std::vector<const Writer::Entry*> Writer::inNameOrder() const {
  std::vector<const Entry*> order;
  order.reserve(entries_.size());
  for (const Entry& e : entries_) order.push_back(&e);
  std::sort(order.begin(), order.end(),
            [](const Entry* a, const Entry* b) { return a->Name < b->Name; });
  return order;
}

void Writer::putCentralRecord(const Entry& e, std::vector<uint8_t>& h) const {
  const uint64_t big = settings_.Zip64Bytes;
  const bool bigSize = e.Size >= big || e.Zip64Sizes;
  const bool bigCompressed = e.Compressed >= big || e.Zip64Sizes;
  const bool bigOffset = e.Offset >= big;
  const size_t zip64 = (bigSize ? 8 : 0) + (bigCompressed ? 8 : 0) + (bigOffset ? 8 : 0);
  const uint16_t version = zip64 > 0 ? kVersionZip64 : kVersionPlain;
  Put32(h, kCentralSignature);
  Put16(h, kMadeByUnix | version);
  Put16(h, version);
  Put16(h, e.Flags);
  Put16(h, e.Method);
  Put32(h, e.DosTime);
  Put32(h, e.Crc);
  Put32(h, bigCompressed ? 0xFFFFFFFFu : e.Compressed);
  Put32(h, bigSize ? 0xFFFFFFFFu : e.Size);
  Put16(h, e.Name.size());
  Put16(h, (zip64 > 0 ? 4 + zip64 : 0) + kTimestampSize);
  Put16(h, 0);  // comment
  Put16(h, 0);  // disk
  Put16(h, 0);  // internal attributes
  Put32(h, static_cast<uint64_t>(e.Mode & 0xFFFF) << 16);
  Put32(h, bigOffset ? 0xFFFFFFFFu : e.Offset);
  PutText(h, e.Name);
  if (zip64 > 0) {
    // Only the fields that did not fit, in this order.
    Put16(h, kZip64Field);
    Put16(h, zip64);
    if (bigSize) Put64(h, e.Size);
    if (bigCompressed) Put64(h, e.Compressed);
    if (bigOffset) Put64(h, e.Offset);
  }
  PutTimestamp(h, e.ModTime);
}

void Writer::putEndRecords(uint64_t dirOffset, uint64_t dirSize, std::vector<uint8_t>& h) const {
  const uint64_t big = settings_.Zip64Bytes;
  const uint64_t count = entries_.size();
  const bool manyEntries = count >= settings_.Zip64Entries;
  if (manyEntries || dirSize >= big || dirOffset >= big) {
    const uint64_t end64 = dirOffset + dirSize;  // where this record starts
    Put32(h, kEnd64Signature);
    Put64(h, 44);  // size of the rest of this record
    Put16(h, kMadeByUnix | kVersionZip64);
    Put16(h, kVersionZip64);
    Put32(h, 0);  // this disk
    Put32(h, 0);  // disk of the directory
    Put64(h, count);
    Put64(h, count);
    Put64(h, dirSize);
    Put64(h, dirOffset);
    Put32(h, kEnd64LocatorSignature);
    Put32(h, 0);  // disk of the ZIP64 end record
    Put64(h, end64);
    Put32(h, 1);  // disks
  }
  Put32(h, kEndSignature);
  Put16(h, 0);
  Put16(h, 0);
  Put16(h, manyEntries ? 0xFFFFu : count);
  Put16(h, manyEntries ? 0xFFFFu : count);
  Put32(h, dirSize >= big ? 0xFFFFFFFFu : dirSize);
  Put32(h, dirOffset >= big ? 0xFFFFFFFFu : dirOffset);
  Put16(h, 0);  // comment
}

}  // namespace zorv::zipwriter
