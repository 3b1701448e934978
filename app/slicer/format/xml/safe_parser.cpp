/*
 * Builds expat parsers set up for files from outside, and splits the names they report into
 * namespace and local part at the last separator.
 */
#include "slicer/format/xml/safe_parser.h"

#include <cstring>

namespace zorv::xml {

Parser NewSafeParser() {
  Parser owner(XML_ParserCreateNS(nullptr, kNamespaceSeparator));
  if (!owner) return owner;
  XML_Parser p = owner.get();
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, 10.0f);
  XML_SetBillionLaughsAttackProtectionActivationThreshold(p, 1u << 20);
  return owner;
}

std::string_view LocalName(const XML_Char* name) {
  // Both split at the last separator: "uri", separator, "x" gives local name "x" and namespace
  // "uri"; a name without one is all local name, with an empty namespace.
  const char* sep = std::strrchr(name, kNamespaceSeparator);
  return sep != nullptr ? std::string_view(sep + 1) : std::string_view(name);
}

std::string_view Namespace(const XML_Char* name) {
  const char* sep = std::strrchr(name, kNamespaceSeparator);
  return sep != nullptr ? std::string_view(name, static_cast<size_t>(sep - name))
                        : std::string_view();
}

}  // namespace zorv::xml
