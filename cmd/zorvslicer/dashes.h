#pragma once

#include <string>
#include <vector>

namespace zorv::zorvslicer {

// Options may be written with one or two leading dashes ("-file x",
// "--file x", "-f=x", "-rep"). The parser knows only the two-dash form, so
// every word that starts with a single dash is given a second one, except a
// lone "-", a negative number (the value of the previous option) and every
// word after "--".
std::vector<std::string> NormalizeDashes(const std::vector<std::string>& args);

// True for words such as "-1", "-0.5", "-1e3", "-.5".
bool IsNegativeNumber(const std::string& word);

}  // namespace zorv::zorvslicer
