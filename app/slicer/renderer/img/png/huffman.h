#pragma once

#include <cstdint>
#include <span>

namespace zorv::png {

// Code lengths of a prefix code for the given symbol frequencies, none longer
// than maxBits (deflate allows 15 for literals, lengths and distances, 7 for
// the code-length alphabet). Unused symbols get length 0. When one symbol or
// none is used, two symbols get length 1, so the code is always complete
// (some decoders refuse an incomplete code). When an optimal code would be
// deeper than maxBits, the deepest codes are clipped and the Kraft sum is
// restored by lengthening the least frequent shorter codes.
void BuildCodeLengths(std::span<const uint32_t> freqs, int maxBits, std::span<uint8_t> lengths);

// Canonical codes for the lengths, bit-reversed so they can be written least
// significant bit first as deflate's bit order wants.
void BuildCanonicalCodes(std::span<const uint8_t> lengths, std::span<uint16_t> codes);

}  // namespace zorv::png
