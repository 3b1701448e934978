#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::png {

// Copies R, G, B of `pixels` RGBA pixels to `rgb` (3 bytes per pixel), dropping
// alpha. Writes exactly 3 * pixels bytes. Uses AVX2 or SSSE3 byte shuffles
// when the processor has them.
void RGBAToRGB(const uint8_t* rgba, size_t pixels, uint8_t* rgb);

// Writes each of `pixels` grey bytes three times (R = G = B), 3 * pixels
// bytes in all. Uses SSSE3 byte shuffles when the processor has them.
void GreyToRGB(const uint8_t* grey, size_t pixels, uint8_t* rgb);

// The Adler-32 checksum `adler` continued over what GreyToRGB writes for
// these `pixels` grey bytes (each byte three times), read from the grey bytes
// alone: a third of the memory, and no RGB copy.
uint32_t GreyAsRGBAdler32(uint32_t adler, const uint8_t* grey, size_t pixels);
// The Adler-32 checksum `adler` continued over `bytes` bytes of one value, in
// a few operations whatever their number.
uint32_t ConstantAdler32(uint32_t adler, uint8_t value, uint64_t bytes);

// RGBAToRGB for 4 bytes per pixel, GreyToRGB for 1.
void PixelsToRGB(const uint8_t* pixels, int bytesPerPixel, size_t count, uint8_t* rgb);

// Writes the stored form of `rows` frame rows starting at row `firstRow`: for
// each row the filter byte 0 followed by the row's R, G, B bytes. The frame
// has bytesPerPixel bytes a pixel (4 RGBA, 1 grey). `out` must hold rows *
// (3 * width + 1) bytes.
void WriteFilteredRows(const uint8_t* pixels, int bytesPerPixel, size_t width, size_t firstRow,
                       size_t rows, uint8_t* out);

// The variants RGBAToRGB chooses from, for tests that compare them.
namespace detail {
void RGBAToRGBScalar(const uint8_t* rgba, size_t pixels, uint8_t* rgb);
void GreyToRGBScalar(const uint8_t* grey, size_t pixels, uint8_t* rgb);
uint32_t GreyAsRGBAdler32Scalar(uint32_t adler, const uint8_t* grey, size_t pixels);
#if defined(__x86_64__) || defined(__i386__)
void RGBAToRGBSsse3(const uint8_t* rgba, size_t pixels, uint8_t* rgb);
void RGBAToRGBAvx2(const uint8_t* rgba, size_t pixels, uint8_t* rgb);
void GreyToRGBSsse3(const uint8_t* grey, size_t pixels, uint8_t* rgb);
uint32_t GreyAsRGBAdler32Avx2(uint32_t adler, const uint8_t* grey, size_t pixels);
bool HasSsse3();
bool HasAvx2();
#endif
}  // namespace detail

}  // namespace zorv::png
