#pragma once

#include <cstdint>
#include <string>

#include "slicer/format/options.h"
#include "zorvslicer/command_line.h"

namespace zorv::zorvslicer {

// The input type chosen by the file's extension: "stl", "obj", "3mf", "slc"
// or "svg" for exactly those lower-case extensions, "zslice" (a sliced
// package) for ".zip", empty for anything else.
// The extension starts at the last "." that comes after the last "/".
std::string TypeFromPath(const std::string& file);

// The export type of a value given as a real number: its low 8 bits when it
// is a whole number, otherwise 0 (1 and 1.0 give 1, 1.5 gives 0).
uint8_t ExportTypeFrom(double value);

// Grey level of dimmed pixels for a percentage: the low 8 bits of the whole
// part of 255 - 2.55 * percent (0 -> 255, 50 -> 127, 100 -> 0).
uint8_t DimAmountFrom(double percent);

// Fills a fresh job record from the command line: the fixed values of a
// command-line job, then the options.
void FillOptions(const CliOptions& cli, format::Options& o);

}  // namespace zorv::zorvslicer
