#pragma once

#include <string>

#include "base/error.h"
#include "slicer/format/options.h"
#include "slicer/records/records.h"
#include "zorvslicer/command_line.h"

namespace zorv::zorvslicer {

// Reads the record files the command line names (--printer, --profile,
// --plate). Errors name the file and the key.
Error ReadRecords(const CliOptions& cli, records::Records& out);

// Builds the job's fields from the records over a job already filled from
// the command line, field by field: an option given on the command line
// wins; otherwise a value present in a record, mapped as the job-defaults
// builder maps it; otherwise the command line's default stays. A key that
// no record gave never overrides anything. Values the job cannot work with
// are refused, naming the record's key.
Error ApplyRecords(const records::Records& r, const CliOptions& cli, format::Options& o);

// The light mask: "mask.png" in the printer record's folder, lifted by the
// plate's MaskEffect, unless the profile says to ignore masks. A mask file
// that is there but unreadable, or not of the frame's size, is an error.
// No printer record, or no mask file, leaves the job without a mask.
Error LoadMask(const records::Records& r, const CliOptions& cli, format::Options& o);

}  // namespace zorv::zorvslicer
