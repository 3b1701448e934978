/*
 * Each virtual hook of JobParts forwards to the function that does the work: NewReader for
 * readers, preview::RenderWithTimeout for the 3D preview, infill::Process for hatching, and the
 * job's open DFile for the sliced package. The three package hooks refuse with an error when the
 * job has no DFile. BuildParts hands out one shared instance.
 */
#include "slicer/job_parts.h"

#include "compress/storage.h"
#include "slicer/format/options_json.h"
#include "slicer/readers.h"
#include "slicer/renderer/engine.h"
#include "threed/preview/timeout.h"

namespace zorv::slicer {

std::unique_ptr<format::slicerInterface> JobParts::Reader(const std::string& type,
                                                          format::JobState&,
                                                          renderer::Engine& engine) {
  // The job is not passed on: the reader depends only on the type and the engine.
  return NewReader(type, engine);
}

bool JobParts::RenderPreview(const preview::Request& request, std::chrono::milliseconds limit,
                             const std::atomic<bool>* stop) {
  // preview::kGrace is passed with the caller's limit and stop flag.
  return preview::RenderWithTimeout(limit, request, preview::kGrace, stop);
}

void JobParts::Hatch(const infill::Settings& settings, infill::Infill& control,
                     const infill::JobLink& job) {
  infill::Process(settings, control, job);
}

Error JobParts::AddToPackage(format::JobState& job, const std::string& path,
                             const std::string& name) {
  if (job.DFile == nullptr) return Error("no sliced package is open");
  return job.DFile->AddFile(name, path);
}

Error JobParts::AddOptionsJSON(format::JobState& job) {
  if (job.DFile == nullptr) return Error("no sliced package is open");
  // The record is stamped before it is encoded, so options.json carries whatever StampRecord sets
  // on it.
  job.StampRecord();
  return job.DFile->AddStringFile("options.json", format::EncodeOptionsJSON(job.Record));
}

Error JobParts::ClosePackage(format::JobState& job) {
  if (job.DFile == nullptr) return Error("no sliced package is open");
  return job.DFile->Close();
}

JobParts& BuildParts() {
  // A function-local static is built on first use, and C++ makes that first construction happen
  // once even across threads.
  static JobParts parts;
  return parts;
}

}  // namespace zorv::slicer
