/*
 * Decodes base64 text into bytes, skipping any character outside the alphabet.
 */
#include "cmd/zorvslicer/page_data.h"

#include <cstdint>

namespace zorv::zorvslicer::testing {

std::string Unbase64(const std::string& text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = c >= 'A' && c <= 'Z' ? c - 'A'
                  : c >= 'a' && c <= 'z' ? c - 'a' + 26
                  : c >= '0' && c <= '9' ? c - '0' + 52
                  : c == '+' ? 62 : c == '/' ? 63 : -1;
    if (v < 0) continue;
    acc = acc << 6 | uint32_t(v);
    bits += 6;
    // Each character adds 6 bits to acc; once 8 bits are waiting, the top eight go out and bits
    // keeps the count of leftover bits.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace zorv::zorvslicer::testing
