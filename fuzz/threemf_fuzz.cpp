// Fuzzes the 3MF reader. An input whose first byte is even is the package
// itself; an odd one is a model part (the rest of the input), packed here
// as the start part and as a second part that references may name, so that
// mutations reach the XML rather than stopping at the archive's checksums.
// Whatever the bytes, loading ends within the limits, and every stored
// triangle names stored vertices.

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mlog/log.h"
#include "slicer/format/job_state.h"
#include "slicer/format/options.h"
#include "slicer/format/threemf/threemf.h"
#include "slicer/renderer/engine.h"

namespace {

// A package holding the model text as its start part and as
// 3D/Objects/object.model, stored uncompressed; empty when libzip refuses.
std::string PackModel(std::string_view model) {
  static const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Target=\"/3D/3dmodel.model\" Id=\"r\" "
      "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>";
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &e);
  if (buffer == nullptr) return "";
  zip_source_keep(buffer);
  zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &e);
  std::string out;
  if (z != nullptr) {
    const std::pair<const char*, std::string_view> members[] = {
        {"_rels/.rels", rels}, {"3D/3dmodel.model", model}, {"3D/Objects/object.model", model}};
    bool ok = true;
    for (const auto& [name, data] : members) {
      zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
      const zip_int64_t i = s ? zip_file_add(z, name, s, ZIP_FL_ENC_RAW) : -1;
      if (i < 0) {
        if (s) zip_source_free(s);
        ok = false;
        break;
      }
      zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    if (ok && zip_close(z) == 0) {
      zip_stat_t st;
      if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        out.resize(st.size);
        const zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        zip_source_close(buffer);
      }
    } else if (!ok) {
      zip_discard(z);
    }
  }
  zip_source_free(buffer);
  zip_error_fini(&e);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorv;
  static const bool quiet = [] {
    mlog::Log().SetSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  format::Options o;
  format::JobState job(o);
  o.Data = data[0] % 2 == 0 ? std::string(rest) : PackModel(rest);
  if (o.Data.empty()) return 0;
  o.File = "fuzz.3mf";
  o.Type = "3mf";
  o.Thickness = 100;
  o.XRes = o.YRes = 50;
  o.XPixelSize = o.YPixelSize = 0.05;
  o.PWidth = o.PHeight = 64;
  o.Boundary = std::make_shared<boundary::Boundaries>();
  auto [engine, err] = renderer::Engine::New(job);
  if (err) __builtin_trap();
  threemf::PackageLimits limits;
  limits.MaxTriangles = 1u << 20;
  limits.MaxPartBytes = 64u << 20;
  limits.MaxParts = 16;
  threemf::THREEMF reader(*engine, limits);
  tri::Tris* t = reader.Parse(0, 0);
  if (t == nullptr) {
    if (reader.LoadError().empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  for (uint32_t id : t->T) {
    if (id >= t->V.size()) __builtin_trap();
  }
  t->SortByZ();
  return 0;
}
