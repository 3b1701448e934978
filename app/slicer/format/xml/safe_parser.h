#pragma once

// Debian's libexpat is built with DTD support; the header declares the
// entity-expansion limits only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <memory>
#include <string_view>

namespace zorv::xml {

// Separates a namespace from a local name in the names expat reports. It
// cannot occur in a namespace name, which expat checks.
inline constexpr XML_Char kNamespaceSeparator = '\n';

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// A namespace-aware parser for files from outside: no external entity is
// ever fetched (without a handler for them expat loads none, and parameter
// entities are not parsed), and entity expansion may make a document at most
// ten times larger once it has produced a megabyte. Null without memory.
Parser NewSafeParser();

// The local part of a name expat reports, and its namespace (empty when it
// has none).
std::string_view LocalName(const XML_Char* name);
std::string_view Namespace(const XML_Char* name);

}  // namespace zorv::xml
