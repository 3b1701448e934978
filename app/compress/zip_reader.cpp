/*
 * Reads members of a ZIP archive, opened from a file or from bytes in memory, and refuses any
 * member whose claimed or actual size runs past a caller's limit. Open and OpenMemory fill the
 * owned archive handle and the name used in messages. Stat, Read and ReadChunks then work by
 * member index, which Find gives for a name. Read collects a member into one string, while
 * ReadChunks hands it to a sink piece by piece.
 */
#include "compress/zip_reader.h"

#include <algorithm>
#include <set>
#include <string>

namespace zorv::compress {

std::pair<ZipReader, Error> ZipReader::Open(const std::string& path) {
  int code = 0;
  ZipReader r;
  r.path_ = path;
  r.z_.reset(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  // ZIP_CHECKCONS makes libzip reject an archive that has two members of one name with
  // ZIP_ER_EXISTS, and only that case is looked into further.
  if (!r.z_ && code == ZIP_ER_EXISTS) {
    // Two members of one name: the library says only "File already
    // exists". Read without the consistency check to name the member.
    int again = 0;
    ZipOwner loose(zip_open(path.c_str(), ZIP_RDONLY, &again));
    std::set<std::string> names;
    const zip_int64_t n = loose ? zip_get_num_entries(loose.get(), 0) : 0;
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(loose.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      // The first name the set already holds is the duplicate. If the loose open fails or finds no
      // duplicate, the message names no member.
      if (name != nullptr && !names.insert(name).second) {
        return {ZipReader(), Error(path + ": duplicate member " + name)};
      }
    }
    return {ZipReader(), Error(path + ": duplicate member")};
  }
  if (!r.z_) return {ZipReader(), Error(path + ": " + ZipErrorText(code))};
  return {std::move(r), Error()};
}

std::pair<ZipReader, Error> ZipReader::OpenMemory(std::string_view bytes,
                                                  const std::string& name) {
  ZipReader r;
  r.path_ = name;
  zip_error_t e;
  zip_error_init(&e);
  // With freep 0, libzip does not free the bytes, so they must outlive the reader.
  ZipSourceOwner src(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e));
  if (!src) {
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return {ZipReader(), Error(name + ": " + text)};
  }
  r.z_.reset(zip_open_from_source(src.get(), ZIP_RDONLY | ZIP_CHECKCONS, &e));
  // On failure the source still belongs to the caller, and src frees it on return.
  if (!r.z_) {
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return {ZipReader(), Error(name + ": " + text)};
  }
  src.release();  // the archive owns it now
  zip_error_fini(&e);
  return {std::move(r), Error()};
}

uint64_t ZipReader::Count() const {
  if (!z_) return 0;
  const zip_int64_t n = zip_get_num_entries(z_.get(), 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

std::pair<ZipReader::Member, Error> ZipReader::Stat(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (!z_ || zip_stat_index(z_.get(), index, ZIP_FL_ENC_RAW, &st) != 0 ||
      (st.valid & ZIP_STAT_NAME) == 0) {
    return {Member(), Error(path_ + ": member " + std::to_string(index) + ": " +
                            (z_ ? ZipErrorText(z_.get()) : "the archive is not open"))};
  }
  Member m;
  m.Name = st.name;
  m.Size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  // A member whose name ends in a slash, such as "frames/", is a directory entry.
  m.Directory = !m.Name.empty() && m.Name.back() == '/';
  return {std::move(m), Error()};
}

std::pair<std::string, Error> ZipReader::Read(uint64_t index, uint64_t maxBytes) const {
  const auto [stat, serr] = Stat(index);
  if (serr) return {"", serr};
  const auto& m = stat;  // lambdas capture variables, not structured bindings
  auto fail = [&](const std::string& reason) {
    return std::pair<std::string, Error>{"", Error(path_ + ": " + m.Name + ": " + reason)};
  };
  // The size recorded in the archive is checked first, so a member claiming too much is refused
  // before it is opened.
  if (m.Size > maxBytes) {
    return fail("holds " + std::to_string(m.Size) + " bytes, more than the " +
                std::to_string(maxBytes) + " allowed");
  }
  ZipFileOwner f(zip_fopen_index(z_.get(), index, 0));
  if (!f) return fail(ZipErrorText(z_.get()));
  // The claimed size only sizes the buffer; the data decides, and it may
  // not run past the limit.
  std::string out(static_cast<size_t>(m.Size), '\0');
  size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() > maxBytes) {
        return fail("holds more than the " + std::to_string(maxBytes) + " bytes allowed");
      }
      // The buffer doubles (to at least 4096) but stops at maxBytes + 1, so data running past the
      // claimed size fills it and is refused. With Size 0 and maxBytes 100, the buffer becomes 101
      // bytes, and reading all 101 ends in the check above.
      const uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(out.size() * 2, 4096), maxBytes + 1);
      out.resize(static_cast<size_t>(grown));
    }
    const zip_int64_t n = zip_fread(f.get(), out.data() + used, out.size() - used);
    if (n < 0) return fail(ZipErrorText(f.get()));
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  out.resize(used);
  return {std::move(out), Error()};
}

std::pair<uint64_t, bool> ZipReader::Find(const std::string& name) const {
  if (!z_) return {0, false};
  zip_int64_t i = zip_name_locate(z_.get(), name.c_str(), ZIP_FL_ENC_RAW);
  // An exact match is preferred, and the name is looked up ignoring case only when no exact match
  // exists.
  if (i < 0) i = zip_name_locate(z_.get(), name.c_str(), ZIP_FL_ENC_RAW | ZIP_FL_NOCASE);
  if (i < 0) return {0, false};
  return {static_cast<uint64_t>(i), true};
}

Error ZipReader::ReadChunks(uint64_t index, uint64_t maxBytes, size_t chunk,
                            const ChunkSink& sink) const {
  const auto [stat, serr] = Stat(index);
  if (serr) return serr;
  const auto& m = stat;
  auto fail = [&](const std::string& reason) { return Error(path_ + ": " + m.Name + ": " + reason); };
  if (m.Size > maxBytes) {
    return fail("holds " + std::to_string(m.Size) + " bytes, more than the " +
                std::to_string(maxBytes) + " allowed");
  }
  ZipFileOwner f(zip_fopen_index(z_.get(), index, 0));
  if (!f) return fail(ZipErrorText(z_.get()));
  // A chunk size of 0 is taken as 1, so each read still moves forward.
  std::string buf(std::max<size_t>(chunk, 1), '\0');
  uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0) return fail(ZipErrorText(f.get()));
    if (n == 0) return Error();
    total += static_cast<uint64_t>(n);
    // The total is checked before the sink is called, so the sink never receives bytes beyond the
    // limit.
    if (total > maxBytes) {
      return fail("holds more than the " + std::to_string(maxBytes) + " bytes allowed");
    }
    // A sink that returns false stops the read early, and that is not an error.
    if (!sink(std::span<const char>(buf.data(), static_cast<size_t>(n)))) return Error();
  }
}

}  // namespace zorv::compress
