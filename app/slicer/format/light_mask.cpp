/*
 * Builds a LightMask row by row and reads it back as RGBA. While every pixel so far has R = G = B,
 * each row is split into value and alpha bytes, which two Plane objects keep as runs or as raw
 * bytes. The first coloured row makes toColour rebuild the earlier rows as RGBA, and later rows
 * are appended raw. ToRGBA and Base64Pieces both read through RGBARow, which hides how the mask is
 * held.
 */
#include "slicer/format/light_mask.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zorv::format {
namespace {

// A run's end column has 24 bits; a wider row is held as bytes.
constexpr int64_t kRunColumns = int64_t{1} << 24;

}  // namespace

namespace {

// The column from x on (x >= 1) where the row changes value (row[x] !=
// row[x - 1]), or w. A mask's rows change seldom, so they are looked at
// eight bytes at a time.
size_t NextChange(const uint8_t* row, size_t x, size_t w) {
  // Compares row[x..x+7] with row[x-1..x+6]; equal words mean each byte matches its left
  // neighbour, so the run goes on. Needs x >= 1.
  for (; x + 8 <= w; x += 8) {
    uint64_t a, b;
    std::memcpy(&a, row + x, 8);
    std::memcpy(&b, row + x - 1, 8);
    if (a != b) break;
  }
  while (x < w && row[x] == row[x - 1]) ++x;
  return x;
}

}  // namespace

void LightMask::Plane::Add(const uint8_t* row, int64_t width) {
  const auto w = static_cast<size_t>(width);
  // A run takes four bytes: runs pay when they are fewer than a quarter of
  // the row's bytes. They are written as they are found and taken back
  // once they come to that many.
  if (width > 0 && width < kRunColumns) {
    const size_t at = runs_.size();
    // at marks where this row's runs start so they can be dropped; column 0 always opens the first
    // run.
    size_t x = 1;
    for (; x <= w; ++x) {
      x = NextChange(row, x, w);
      // Ten 5s then six 9s: the runs are end 10 value 5 and end 16 value 9; their 8 bytes stay
      // under 16, so x reaches 17 and the row keeps its runs.
      runs_.push_back(static_cast<uint32_t>(x) << 8 | row[x - 1]);
      if ((runs_.size() - at) * 4 >= w) break;
    }
    // x passes w only if no break happened; a break, even after the run that reaches w, sends the
    // row to bytes.
    if (x > w) {
      rows_.push_back({at, static_cast<uint32_t>(runs_.size() - at)});
      return;
    }
    runs_.resize(at);
  }
  rows_.push_back({bytes_.size(), 0});
  bytes_.insert(bytes_.end(), row, row + w);
}

LightMask::Row LightMask::Plane::Get(int64_t y) const {
  const Index& i = rows_[static_cast<size_t>(y)];
  if (i.count == 0) return {bytes_.data() + i.at, {}};
  return {nullptr, std::span<const uint32_t>(runs_.data() + i.at, i.count)};
}

// Runs cover the row from column 0 in order; width must be the one the row was added with.
void LightMask::Plane::Expand(int64_t y, int64_t width, uint8_t* out) const {
  const Row r = Get(y);
  if (r.bytes != nullptr) {
    std::memcpy(out, r.bytes, static_cast<size_t>(width));
    return;
  }
  int64_t x = 0;
  for (uint32_t run : r.runs) {
    const int64_t end = RunEnd(run);
    std::memset(out + x, RunValue(run), static_cast<size_t>(end - x));
    x = end;
  }
}

size_t LightMask::Plane::HeldBytes() const {
  return rows_.capacity() * sizeof(Index) + bytes_.capacity() + runs_.capacity() * sizeof(uint32_t);
}

void LightMask::Plane::Shrink() {
  rows_.shrink_to_fit();
  bytes_.shrink_to_fit();
  runs_.shrink_to_fit();
}

// A non-positive size leaves the mask empty, so every row is ignored and Finish returns no mask.
LightMask::Builder::Builder(int64_t width_px, int64_t height_px) {
  if (width_px <= 0 || height_px <= 0) return;
  mask_.width_ = width_px;
  mask_.height_ = height_px;
  value_.resize(static_cast<size_t>(width_px));
  alpha_.resize(static_cast<size_t>(width_px));
}

void LightMask::Builder::toColour() {
  LightMask& m = mask_;
  const size_t row = static_cast<size_t>(m.width_) * 4;
  m.rgba_.reserve(row * static_cast<size_t>(m.height_));
  // Reserved for the full height so later rows don't reallocate; grey_ stays true through the loop
  // because RGBARow must still read the planes.
  m.rgba_.resize(row * static_cast<size_t>(added_));
  for (int64_t y = 0; y < added_; ++y) m.RGBARow(y, m.rgba_.data() + static_cast<size_t>(y) * row);
  m.grey_ = false;
  m.value_ = Plane();
  m.alpha_ = Plane();
}

void LightMask::Builder::AddRow(const uint8_t* rgba) {
  LightMask& m = mask_;
  if (m.empty() || added_ >= m.height_) return;
  const auto w = static_cast<size_t>(m.width_);
  if (m.grey_) {
    // One pass splits the row and tells whether it is grey.
    // A pixel's four bytes as one word (R the lowest on a little-endian
    // processor, the highest on a big-endian one).
    constexpr bool kLittle = std::endian::native == std::endian::little;
    constexpr int kR = kLittle ? 0 : 24, kG = kLittle ? 8 : 16, kB = kLittle ? 16 : 8;
    constexpr int kA = kLittle ? 24 : 0;
    uint32_t differ = 0;
    uint8_t* value = value_.data();
    uint8_t* alpha = alpha_.data();
    for (size_t x = 0; x < w; ++x) {
      uint32_t p;
      std::memcpy(&p, rgba + x * 4, 4);
      const uint32_t r = (p >> kR) & 0xFF;
      // differ gathers R xor G and R xor B; a pixel (10, 10, 12) adds 6, so any set bit means a
      // coloured pixel.
      differ |= (r ^ ((p >> kG) & 0xFF)) | (r ^ ((p >> kB) & 0xFF));
      value[x] = static_cast<uint8_t>(r);
      alpha[x] = static_cast<uint8_t>(p >> kA);
    }
    // toColour converts only the added_ earlier rows; this row is then appended raw by the else
    // branch.
    if (differ != 0) toColour();
  }
  if (m.grey_) {
    m.value_.Add(value_.data(), m.width_);
    m.alpha_.Add(alpha_.data(), m.width_);
  } else {
    m.rgba_.insert(m.rgba_.end(), rgba, rgba + w * 4);
  }
  ++added_;
}

LightMask LightMask::Builder::Finish() {
  if (mask_.empty() || added_ < mask_.height_) return {};
  mask_.value_.Shrink();
  mask_.alpha_.Shrink();
  mask_.rgba_.shrink_to_fit();
  return std::move(mask_);
}

LightMask LightMask::FromRGBA(std::span<const uint8_t> rgba, int64_t width_px,
                              int64_t height_px) {
  if (width_px <= 0 || height_px <= 0) return {};
  const size_t row = static_cast<size_t>(width_px) * 4;
  // Dividing rather than multiplying keeps the check from overflowing; extra bytes are ignored.
  if (rgba.size() / row < static_cast<size_t>(height_px)) return {};
  Builder b(width_px, height_px);
  for (int64_t y = 0; y < height_px; ++y) b.AddRow(rgba.data() + static_cast<size_t>(y) * row);
  return b.Finish();
}

size_t LightMask::HeldBytes() const {
  return value_.HeldBytes() + alpha_.HeldBytes() + rgba_.capacity();
}

LightMask::Row LightMask::GreyRow(int64_t y) const {
  if (!grey_ || y < 0 || y >= height_) return {};
  return value_.Get(y);
}

void LightMask::RGBARow(int64_t y, uint8_t* out) const {
  const auto w = static_cast<size_t>(width_);
  if (!grey_) {
    std::memcpy(out, rgba_.data() + static_cast<size_t>(y) * w * 4, w * 4);
    return;
  }
  std::vector<uint8_t> value(w), alpha(w);
  value_.Expand(y, width_, value.data());
  alpha_.Expand(y, width_, alpha.data());
  for (size_t x = 0; x < w; ++x) {
    out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = value[x];
    out[x * 4 + 3] = alpha[x];
  }
}

std::vector<uint8_t> LightMask::ToRGBA() const {
  std::vector<uint8_t> out(RGBABytes());
  const size_t row = static_cast<size_t>(width_) * 4;
  for (int64_t y = 0; y < height_; ++y) RGBARow(y, out.data() + static_cast<size_t>(y) * row);
  return out;
}

std::string LightMask::Base64() const {
  std::string out;
  // Four characters per three bytes, rounded up: a 1 x 1 mask's 4 bytes need 8.
  out.reserve((RGBABytes() + 2) / 3 * 4);
  (void)Base64Pieces([&out](std::string_view piece) {
    out.append(piece);
    return Error();
  });
  return out;
}

Error LightMask::Base64Pieces(const std::function<Error(std::string_view)>& put) const {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  // Room for the bytes left over from the row before (at most two) in front
  // of each row.
  std::vector<uint8_t> buf(rowBytes + 2);
  std::string text;
  text.reserve((rowBytes + 2) / 3 * 4 + 4);
  size_t carry = 0;
  auto group = [&](uint32_t n) {
    text.push_back(kAlphabet[(n >> 18) & 63]);
    text.push_back(kAlphabet[(n >> 12) & 63]);
    text.push_back(kAlphabet[(n >> 6) & 63]);
    text.push_back(kAlphabet[n & 63]);
  };
  for (int64_t y = 0; y < height_; ++y) {
    RGBARow(y, buf.data() + carry);
    const size_t n = carry + rowBytes;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
      group(uint32_t{buf[i]} << 16 | uint32_t{buf[i + 1]} << 8 | buf[i + 2]);
    }
    // At most two bytes remain; moved to the front, they are followed directly by the next row.
    carry = n - i;
    std::memmove(buf.data(), buf.data() + i, carry);
    // The last row's text waits when bytes remain, so the padded group goes out in the same piece.
    if (y + 1 < height_ || carry == 0) {
      if (auto err = put(text)) return err;
      text.clear();
    }
  }
  if (carry > 0) {
    // Missing bytes count as zero; one leftover byte gives two characters and '==', two give three
    // and '='.
    uint32_t n = uint32_t{buf[0]} << 16;
    if (carry == 2) n |= uint32_t{buf[1]} << 8;
    group(n);
    text[text.size() - 1] = '=';
    if (carry == 1) text[text.size() - 2] = '=';
    return put(text);
  }
  return Error();
}

}  // namespace zorv::format
