#include "slicer/renderer/infill/infill.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "mlog/log.h"
#include "slicer/renderer/balance/throttle.h"
#include "slicer/renderer/dimming/solid.h"
#include "slicer/renderer/distortion/distortion.h"
#include "slicer/renderer/img/cure_meter.h"
#include "slicer/renderer/img/load.h"
#include "slicer/renderer/img/save.h"
#include "slicer/renderer/infill/hatching_layer.h"
#include "slicer/renderer/infill/pattern.h"
#include "slicer/renderer/mask/offset.h"

namespace zorv::infill {
namespace {

constexpr const char* kModule = "Infill";
// How often a frame that is not there yet is looked for. A stat call costs
// microseconds; a long pause would hold the run back behind the drawers.
constexpr auto kPoll = std::chrono::milliseconds(10);

std::string FramePath(const std::string& folder, int64_t layer) {
  return folder + "/" + std::to_string(layer) + ".png";
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

uint8_t Cap(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

enum class Frame { kReady, kBeyond, kMissing, kStopped };

// The writers of rewritten frames, each on its own thread; finished ones are
// joined as new ones start, the rest when the run ends.
class Savers {
 public:
  ~Savers() { Wait(); }

  void Start(std::function<void()> task) {
    reap();
    auto s = std::make_unique<Saver>();
    Saver* raw = s.get();
    auto shared = std::make_shared<std::function<void()>>(std::move(task));
    try {
      s->thread = std::thread([raw, shared] {
        (*shared)();
        raw->done = true;
      });
    } catch (const std::system_error&) {
      (*shared)();  // no thread to be had: write it here
      return;
    }
    list_.push_back(std::move(s));
  }

  void Wait() {
    for (auto& s : list_) s->thread.join();
    list_.clear();
  }

 private:
  struct Saver {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void reap() {
    std::erase_if(list_, [](const std::unique_ptr<Saver>& s) {
      if (!s->done) return false;
      s->thread.join();
      return true;
    });
  }
  std::vector<std::unique_ptr<Saver>> list_;
};

class Run {
 public:
  Run(const Settings& s, Infill& control, const JobLink& job)
      : s_(s), control_(control), job_(job), solid_(dimming::Solid::Of(s.fill, s.blank)) {}

  void Process();

 private:
  bool stopped() const {
    return control_.Kill.load(std::memory_order_acquire) || (job_.Stopped && job_.Stopped());
  }

  // Waits for the frame of a layer: there, beyond the job's last layer,
  // missing for good (the job has drawn everything and it is not there), or
  // the run is stopped.
  Frame waitFor(int64_t layer) const {
    const std::string path = FramePath(s_.folder, layer);
    while (true) {
      if (Exists(path)) return Frame::kReady;
      const int64_t last = control_.FinalLayers.load(std::memory_order_acquire);
      if (last >= 0) {
        if (layer > last) return Frame::kBeyond;
        // Written just before the job declared the end?
        return Exists(path) ? Frame::kReady : Frame::kMissing;
      }
      if (stopped()) return Frame::kStopped;
      std::this_thread::sleep_for(kPoll);
    }
  }

  // A frame of the job's size, or the reason it cannot be had.
  std::pair<std::vector<uint8_t>, Error> read(int64_t layer) const {
    const std::string path = FramePath(s_.folder, layer);
    // Nothing larger than a frame of the job is decoded.
    auto [picture, err] = img::LoadPix(path, png::Limits{s_.width_px, s_.height_px});
    if (err) return {{}, std::move(err)};
    if (picture.Width != s_.width_px || picture.Height != s_.height_px) {
      return {{}, Error(path + " is " + std::to_string(picture.Width) + "x" +
                        std::to_string(picture.Height) + " pixels, the frames are " +
                        std::to_string(s_.width_px) + "x" + std::to_string(s_.height_px))};
    }
    return {std::move(picture.Pix), Error{}};
  }

  void faulty(int64_t layer) const {
    if (job_.Faulty) job_.Faulty(layer);
  }

  // Every frame of a hatching job passes through here last: the resin its
  // layer cures is measured on it as it is written.
  void cured(int64_t layer, const std::vector<uint8_t>& frame) const {
    if (!job_.Cured) return;
    img::CureMeter cure({s_.fill.R, s_.fill.G, s_.fill.B}, {s_.blank.R, s_.blank.G, s_.blank.B});
    job_.Cured(layer, cure.Measure(img::RGBAView{frame, s_.width_px, s_.height_px}), frame);
  }

  // Adds the frames up to `upTo` to the above counters. False when the run
  // was stopped on the way.
  bool advanceAbove(Counters& above, int64_t upTo) {
    for (; aboveNext_ <= upTo; ++aboveNext_) {
      const Frame f = waitFor(aboveNext_);
      if (f == Frame::kStopped) return false;
      if (f == Frame::kBeyond) return true;  // the layers above are top caps
      if (f == Frame::kMissing) continue;    // counted when its own turn comes
      // A frame that cannot be read leaves the counters as they are; its
      // own turn reports it.
      auto [frame, err] = read(aboveNext_);
      if (!err) above.Add(frame, solid_);
    }
    return true;
  }

  const Settings& s_;
  Infill& control_;
  const JobLink& job_;
  dimming::Solid solid_;
  int64_t aboveNext_ = 0;  // the next layer the above counters take
};

void Run::Process() {
  const int64_t w = s_.width_px, h = s_.height_px;
  int64_t gap = s_.gap_px;
  // Only the honeycomb has cells and lines; hollowing uses neither.
  if (s_.type == 1 && s_.line_width_px <= 0) {
    mlog::Add(kModule, mlog::kWarning,
              "Honeycomb lines have no width: the inside of the part is left hollow");
  }
  if (gap < 20) {
    if (s_.type == 1) mlog::Add(kModule, mlog::kWarning, "Increase gap to 20 as minimum");
    gap = 20;
  }
  mlog::Add(kModule, mlog::kWarning, "Generating infill structure");
  const std::vector<uint8_t> pattern =
      Pattern(s_.type, w, h, s_.fill, s_.line_width_px, gap, s_.blank);
  mlog::Add(kModule, mlog::kWarning, "Infill structure generated");

  const uint8_t bottomCap = Cap(s_.bottom_cap), topCap = Cap(s_.top_cap);
  Counters below(w, h, bottomCap), above(w, h, topCap);
  const LayerShape shape{w, h, s_.outer_wall_px, solid_};
  // The drawer leaves mask and barrel correction to this run, so a cap is
  // rewritten too when the job has either.
  const bool rewriteCaps = !s_.mask.empty() || s_.lens != nullptr;
  const int64_t first = std::max<int64_t>(1, s_.start_layer);
  aboveNext_ = first + 1;
  Savers savers;

  for (int64_t i = first; !stopped(); ++i) {
    const bool bottom = i <= bottomCap;
    // Layer i's frame and the frames up to i + top cap are read at once.
    bool aboveOK = true;
    std::thread aboveReader;
    if (!bottom && topCap > 0) {
      aboveReader = std::thread([&] { aboveOK = advanceAbove(above, i + topCap); });
    }
    const Frame f = waitFor(i);
    std::vector<uint8_t> frame;
    Error err;
    if (f == Frame::kReady) std::tie(frame, err) = read(i);
    if (aboveReader.joinable()) aboveReader.join();

    if (f == Frame::kStopped || f == Frame::kBeyond || !aboveOK) break;
    if (f == Frame::kMissing) err = Error(FramePath(s_.folder, i) + " was not written");
    if (err) {
      // The layer keeps whatever the drawer left; the job must not pass it
      // as hollowed and corrected.
      mlog::Add(kModule, mlog::kError, "Layer frame could not be read", i, err);
      faulty(i);
      continue;
    }

    const int64_t last = control_.FinalLayers.load(std::memory_order_acquire);
    const bool top = topCap > 0 && last >= 0 && i + topCap > last;
    const bool hollow = !bottom && !top;
    if (!hollow && !rewriteCaps) {
      below.Add(frame, solid_);
      cured(i, frame);
      continue;
    }
    // The slot is taken only now that both frames are in: a step never
    // holds one while it waits.
    balance::WorkerAdd();
    bool handedOver = false;
    struct SlotGuard {
      bool& handedOver;
      ~SlotGuard() {
        if (!handedOver) balance::WorkerRemove();
      }
    } slot{handedOver};
    if (hollow) {
      mlog::Add(kModule, mlog::kNotice, "Hatching layer", i);
      hatchingLayer(below, above, frame, pattern, shape);
    } else {
      below.Add(frame, solid_);
    }
    savers.Start([this, i, frame = std::move(frame)]() mutable {
      const Error e = saveLayer(s_.folder, s_.width_px, s_.height_px, i, frame, s_.mask,
                                s_.lens.get());
      if (e) {
        mlog::Add(kModule, mlog::kError, "Error saving layer", i, e);
        faulty(i);
      } else {
        cured(i, frame);
      }
      balance::WorkerRemove();
    });
    handedOver = true;
  }
  savers.Wait();
}

}  // namespace

Error saveLayer(const std::string& folder, int64_t width_px, int64_t height_px, int64_t layer,
                std::vector<uint8_t>& frame, std::span<const uint8_t> mask,
                const distortion::Table* lens) {
  if (layer < 1) return Error("layer " + std::to_string(layer) + " has no frame");
  if (!mask.empty()) {
    if (mask.size() != frame.size()) {
      return Error("the mask holds " + std::to_string(mask.size()) + " bytes, the frame " +
                   std::to_string(frame.size()));
    }
    mask::Offset(frame, mask);
  }
  if (lens) {
    if (auto err = lens->ApplyFix(frame, width_px, height_px)) return err;
  }
  auto [size, err] =
      img::SaveToPngFile(FramePath(folder, layer), img::RGBAView{frame, width_px, height_px});
  return err;
}

void Process(const Settings& settings, Infill& control, const JobLink& job) {
  if (settings.type == 0) return;
  if (settings.type != 1 && settings.type != 2) {
    mlog::Add(kModule, mlog::kWarning, "Hatching type is not known, no hatching",
              static_cast<int>(settings.type));
    return;
  }
  if (settings.width_px <= 0 || settings.height_px <= 0) return;
  Run(settings, control, job).Process();
}

}  // namespace zorv::infill
