#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace zorv::network {

// Sends body as the content of an HTTP POST request of type
// "application/octet-stream" to address, on a thread of its own, and returns
// at once. The upload reads the whole response and drops it; its failures are
// logged under "Network" at level Error ("HTTP request failed", "Error
// fetching data" with the bytes read, "Closing request failed"), with any
// user-info of the address left out. The only failure returned is a thread
// that cannot be started.
Error PostFile(const std::string& address, std::vector<uint8_t> body);
Error PostFile(const std::string& address, std::string body);

// Waits until every upload started so far has finished. A job calls it before
// it returns, so no upload outlives the job; uploads still running at process
// exit are waited for then.
void WaitUploads();

}  // namespace zorv::network
