#include "network/address.h"

#include <cctype>

namespace zorv::network {
namespace {

// Start of the authority: after "scheme://" when the address has a scheme,
// else the start of the text ("user:pw@host/path" is read as host-first).
size_t AuthorityStart(std::string_view a) {
  const size_t sep = a.find("://");
  if (sep == std::string_view::npos || sep == 0) return 0;
  for (size_t i = 0; i < sep; ++i) {
    const unsigned char c = static_cast<unsigned char>(a[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return sep + 3;
}

// [start, at) is the user-info when the authority holds an "@"; the last "@"
// counts, as passwords may contain unescaped "@".
bool FindUserInfo(std::string_view a, size_t& start, size_t& at) {
  start = AuthorityStart(a);
  size_t end = a.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = a.size();
  const std::string_view authority = a.substr(start, end - start);
  const size_t rel = authority.rfind('@');
  if (rel == std::string_view::npos) return false;
  at = start + rel;
  return true;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

}  // namespace

std::string_view UserInfo(std::string_view address) {
  size_t start = 0, at = 0;
  if (!FindUserInfo(address, start, at)) return {};
  return address.substr(start, at - start);
}

std::string StripUserInfo(std::string_view address) {
  size_t start = 0, at = 0;
  if (!FindUserInfo(address, start, at)) return std::string(address);
  std::string out(address.substr(0, start));
  out.append(address.substr(at + 1));
  return out;
}

std::string ScrubUserInfo(std::string text, std::string_view address) {
  const std::string_view info = UserInfo(address);
  if (info.empty()) return text;
  ReplaceAll(text, info, "***");
  const size_t colon = info.find(':');
  if (colon != std::string_view::npos) ReplaceAll(text, info.substr(colon + 1), "***");
  return text;
}

}  // namespace zorv::network
