#include "setting/json_file.h"

#include <exception>

#include "base/file.h"
#include "mlog/log.h"

namespace zorv::setting {

std::string IndentedJSON(const nlohmann::ordered_json& value) { return value.dump(1, '\t'); }

Error SaveJSON(const std::string& path, const nlohmann::ordered_json& value) {
  std::string text;
  try {
    text = IndentedJSON(value);
  } catch (const std::exception& e) {
    // Only texts that are not UTF-8 fail to encode.
    mlog::Add("JSON", mlog::kError, "Could Not Encode JSON file", path, e.what(),
              value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return Error("encode " + path + ": " + e.what());
  }
  // Written under a temporary name and renamed: a reader sees the old file
  // or the new one, never a part.
  if (auto err = WriteFileAtomic(path, text)) {
    mlog::Add("JSON", mlog::kError, "Could Not Write to JSON File", path, err.message());
    return err;
  }
  return Error();
}

}  // namespace zorv::setting
