#pragma once

#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "machine/configuration.h"
#include "plate/plate.h"
#include "profile/profile.h"

namespace zorv::records {

// The printer, resin-profile and plate records a job is built from, as read
// from JSON files, with the keys each file actually gave. A key that no file
// gave must not override anything: the command line's value stands.
struct Records {
  machine::Configuration Printer;
  profile::Struct Profile;
  plate::PlateStruct Plate;
  std::set<std::string, std::less<>> PrinterKeys, ProfileKeys, PlateKeys;
  std::string PrinterFolder;  // folder of the printer file ("." for a bare name)

  bool HasPrinter(std::string_view key) const { return PrinterKeys.contains(key); }
  bool HasProfile(std::string_view key) const { return ProfileKeys.contains(key); }
  bool HasPlate(std::string_view key) const { return PlateKeys.contains(key); }
};

// Each file holds one JSON object whose keys are field names of that record
// ({"ProjectorWidth": 1920}); any subset may be given. An unreadable file,
// text that is not JSON, an unknown key, a value of the wrong JSON type or
// out of the field's range is an error naming the file and the key (or the
// place of the JSON error). Records are limited to 16 MB.
Error ReadPrinter(const std::string& path, Records& out);
Error ReadProfile(const std::string& path, Records& out);
Error ReadPlate(const std::string& path, Records& out);

}  // namespace zorv::records
