#pragma once

#include <string>
#include <string_view>

namespace zorv::network {

// The user-info part ("user:password") of an address such as
// "http://user:password@host:port/path", or empty when it has none.
std::string_view UserInfo(std::string_view address);

// The address without its user-info and the "@" after it; anything that may
// be logged or shown goes through this, so credentials never leave the
// request itself.
std::string StripUserInfo(std::string_view address);

// text with every occurrence of the address' user-info (and of its password
// part alone) replaced by "***"; for messages that come from elsewhere and
// might quote the address.
std::string ScrubUserInfo(std::string text, std::string_view address);

}  // namespace zorv::network
