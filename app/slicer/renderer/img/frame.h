#pragma once

#include <cstdint>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stop_token>
#include <span>
#include <vector>

#include "slicer/renderer/img/image.h"

namespace zorv::img {

class FramePool;

// One layer's picture: 8-bit RGBA, width_px x height_px pixels, rows from
// the top, 4 bytes a pixel; or grey, one byte a pixel standing for R = G = B
// (see RGBAView), for jobs whose every step can work on that. The frame owns its bytes and is handed on by
// move (drawer, cross-layer step, encoder, guard); whoever holds it last
// gives the bytes back to the pool it came from when it drops it, so a
// 33 MB buffer is reused for later layers rather than freed and faulted in
// again. No view of its bytes may outlive the frame.
class Frame {
 public:
  Frame() = default;
  ~Frame();
  Frame(Frame&& other) noexcept;
  Frame& operator=(Frame&& other) noexcept;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // A new frame of its own (no pool), contents zero; bytesPerPixel 4 (RGBA)
  // or 1 (grey).
  static Frame Allocate(int64_t width_px, int64_t height_px, int bytesPerPixel = 4);

  int64_t width_px() const { return width_; }
  int64_t height_px() const { return height_; }
  int bytes_per_pixel() const { return bytesPerPixel_; }
  bool grey() const { return bytesPerPixel_ == 1; }
  bool empty() const { return bytes_.empty(); }

  std::span<uint8_t> bytes() { return bytes_; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  RGBAView View() const {
    RGBAView v{bytes_, width_, height_};
    v.BytesPerPixel = bytesPerPixel_;
    return v;
  }

  // The buffer itself, for a step that swaps in other bytes of the same size
  // (the lens correction writes into a second buffer and trades places).
  std::vector<uint8_t>& Buffer() { return bytes_; }

  // Where pixels may differ from the blank colour: every pixel outside it is
  // the job's blank colour. Set by the drawing before it draws, made the
  // whole frame by steps that move pixels (lens, copies) or that fail half
  // way. Readers that look for solid pixels, and the encoder, may skip the
  // rest; it goes back to the pool with the buffer, so the next drawer
  // clears only what this frame drew.
  PixelRect Drawn;
  void DrawnEverywhere() { Drawn = {0, 0, width_, height_}; }

 private:
  friend class FramePool;
  void giveBack();

  std::vector<uint8_t> bytes_;
  int64_t width_ = 0, height_ = 0;
  int bytesPerPixel_ = 4;
  std::shared_ptr<FramePool> home_;
};

// Frame buffers of one size kept for reuse. A fresh 4K frame costs a zero
// fill and some eight thousand page faults before a pixel is drawn (a 12K
// one about 185 ms); reused, its memory is mapped already and the drawer
// only clears it. Keeps at most `keep` buffers; more are freed. Frames hold
// a share of their pool, so the pool lives as long as any of its frames.
// Frames are RGBA (bytesPerPixel 4) unless a taker asks for grey ones (1); a
// buffer is reused for any frame of its byte size. Safe to use from any
// thread.
class FramePool : public std::enable_shared_from_this<FramePool> {
 public:
  static std::shared_ptr<FramePool> New(size_t keep);

  // A frame of this size: a kept buffer when one fits, else a new one. Its
  // contents are whatever the last layer left, and its Drawn is where that
  // layer's frame said it may differ from the blank colour (the whole frame
  // for a new buffer), so the next drawer clears only that part.
  Frame Take(int64_t width_px, int64_t height_px, int bytesPerPixel = 4);

  // Bounds the frames out of the pool at once, whatever the number of
  // workers (0: no bound). Frames the pool gives out beyond the bound wait in
  // TakeInOrder.
  void SetLimit(size_t frames);
  size_t Limit() const;

  // Take, waiting while `Limit` frames are out. Waiting takers are served
  // lowest `order` first (the layer number), so a layer that a lower one
  // waits for always gets its frame before a higher one. When `stop` becomes
  // true the wait ends and the frame is given over the bound: a stopping job
  // must not hang.
  Frame TakeInOrder(int64_t width_px, int64_t height_px, int64_t order,
                    const std::atomic<bool>* stop = nullptr, int bytesPerPixel = 4);

  // Makes buffers of this size ahead of need, on the calling thread, until
  // the spares and the frames out number `count` (never beyond the pool's
  // keep or its limit). Fresh memory is the dearest part of a frame (on
  // virtual machines some 50 ms for a 4K one); made while the model loads, on
  // a core that is idle then, it is off the layers' path. A take that finds
  // no spare while one is being made waits for it instead of making another.
  // Ends early once a stop is requested.
  void Prefill(int64_t width_px, int64_t height_px, size_t count, std::stop_token stop,
               int bytesPerPixel = 4);

  // Buffers waiting for reuse, frames out of the pool now, takers waiting.
  size_t Size() const;
  size_t Out() const;
  size_t Waiting() const;

 private:
  explicit FramePool(size_t keep) : keep_(keep) {}
  friend class Frame;
  void give(std::vector<uint8_t> bytes, PixelRect drawn);
  Frame takeLocked(std::unique_lock<std::mutex>& lock, int64_t width_px, int64_t height_px,
                   int bytesPerPixel);

  const size_t keep_;
  size_t limit_ = 0;
  size_t out_ = 0;
  size_t pending_ = 0;  // buffers Prefill is making
  mutable std::mutex mu_;
  std::condition_variable returned_;
  std::multiset<int64_t> waiting_;  // orders of the takers waiting for a frame
  struct Spare {
    std::vector<uint8_t> bytes;
    PixelRect drawn;  // where the bytes may differ from the blank colour
  };
  std::vector<Spare> free_;
};

}  // namespace zorv::img
