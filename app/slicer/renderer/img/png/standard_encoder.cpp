/*
 * Checks the size and the pixel buffer, chooses 8-bit RGB for grey or fully opaque pictures and
 * RGBA otherwise, then has libspng encode the rows one by one. Every encoded piece libspng emits
 * goes through writeToStream to the Writer, and the first Writer error is kept so it is returned
 * in place of libspng's generic message.
 */
#include "slicer/renderer/img/png/standard_encoder.h"

#include <new>
#include <string>
#include <vector>

#include "slicer/renderer/img/png/errors.h"
#include "slicer/renderer/img/png/rgb_rows.h"
#include "slicer/renderer/img/png/spng_ctx.h"

namespace zorv::png {
namespace {

// Shared with the libspng callback through its user pointer; err holds the first Writer failure.
struct StreamState {
  Writer* writer;
  Error err;
};

int writeToStream(spng_ctx*, void* user, void* data, size_t length) {
  auto* state = static_cast<StreamState*>(user);
  // After one failed write every later write is refused too, so libspng stops and fail() can
  // return the stored error.
  if (state->err) return SPNG_IO_ERROR;
  state->err = state->writer->Write(std::span<const uint8_t>(static_cast<uint8_t*>(data), length));
  return state->err ? SPNG_IO_ERROR : 0;
}

// Reads only the alpha byte of each 4-byte pixel; it is reached only when bpp is 4.
bool opaque(const img::RGBAView& image, size_t pixels) {
  const uint8_t* p = image.Pix.data();
  for (size_t i = 0; i < pixels; ++i) {
    if (p[4 * i + 3] != 255) return false;
  }
  return true;
}

}  // namespace

Error EncodeStandard(Writer& writer, const img::RGBAView& image) {
  const int64_t w = image.Width;
  const int64_t h = image.Height;
  if (w < 1 || h < 1 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
    return FormatError("invalid image size: " + std::to_string(w) + "x" + std::to_string(h));
  }
  const int bpp = image.BytesPerPixel == 1 ? 1 : 4;
  // Dividing avoids overflowing w*h*bpp: a 100x50 RGBA picture with 19999 bytes gives 19999/4/50 =
  // 99, which is less than 100, so it is rejected.
  if (uint64_t(w) > image.Pix.size() / size_t(bpp) / uint64_t(h)) {
    return FormatError("pixel buffer of " + std::to_string(image.Pix.size()) +
                       " bytes is too small for " + std::to_string(w) + "x" + std::to_string(h));
  }
  const size_t width = size_t(w);
  const size_t height = size_t(h);
  // Grey pixels are opaque by definition.
  const bool rgb = bpp == 1 || opaque(image, width * height);

  SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return Error("png: cannot create an encoder");
  StreamState state{&writer, {}};
  auto fail = [&state](int ret) {
    if (state.err) return state.err;
    return Error(std::string("png: ") + spng_strerror(ret));
  };
  if (int ret = spng_set_png_stream(ctx.get(), writeToStream, &state)) return fail(ret);

  spng_ihdr ihdr{};
  ihdr.width = uint32_t(width);
  ihdr.height = uint32_t(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int ret = spng_set_ihdr(ctx.get(), &ihdr)) return fail(ret);

  try {
    // With no buffer and the progressive flag, the rows are fed one at a time through
    // spng_encode_row below.
    if (int ret = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                                    SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE)) {
      return fail(ret);
    }
    // Only RGB output needs a scratch row; RGBA rows are passed straight from the picture.
    std::vector<uint8_t> row(rgb ? 3 * width : 0);
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* src = image.Pix.data() + size_t(bpp) * width * y;
      const uint8_t* data = src;
      size_t len = 4 * width;
      if (rgb) {
        PixelsToRGB(src, bpp, width, row.data());
        data = row.data();
        len = row.size();
      }
      const int ret = spng_encode_row(ctx.get(), data, len);
      // The last row reports SPNG_EOI: the image is complete.
      if (ret != 0 && !(ret == SPNG_EOI && y + 1 == height)) return fail(ret);
    }
  } catch (const std::bad_alloc&) {
    return Error("png: out of memory encoding a " + std::to_string(w) + "x" + std::to_string(h) +
                 " picture");
  }
  // Reports a Writer error even when libspng returned success.
  return state.err;
}

}  // namespace zorv::png
