#pragma once

#include <zip.h>

#include <memory>
#include <string>

namespace zorv::compress {

// Owners of libzip handles, so that no way out of a function leaks one.

// An archive that is dropped unfinished: nothing it would have written is
// written.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipOwner = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFileOwner = std::unique_ptr<zip_file_t, ZipFileClose>;

// A source that was never handed to an archive.
struct ZipSourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipSourceOwner = std::unique_ptr<zip_source_t, ZipSourceFree>;

// The text of a libzip error code (with the system error where it has one).
inline std::string ZipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

inline std::string ZipErrorText(zip_t* z) { return zip_error_strerror(zip_get_error(z)); }
inline std::string ZipErrorText(zip_file_t* f) { return zip_error_strerror(zip_file_get_error(f)); }

}  // namespace zorv::compress
