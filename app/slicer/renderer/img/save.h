#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "base/error.h"
#include "slicer/renderer/img/image.h"

namespace zorv::img {

// Writes a frame. With an empty network prefix this is SaveToPngFile. With a
// prefix, the frame is encoded into memory and posted to prefix + path (the
// path with ".png" appended as SaveToPngFile does); the upload runs on its own
// and reports its own failures, so the result is the encoded size and success.
std::pair<int64_t, Error> SaveFrame(const std::string& path, RGBAView image,
                                    const std::string& networkPrefix);

// Writes the picture as a PNG file. ".png" is appended unless the path already
// ends with it. The file is written under path + ".tmp" and renamed only after
// a complete encoding, so the final name never holds a partial frame. A path
// containing "3d" (the preview picture) is written by the general-purpose PNG
// encoder as RGBA; every other path gets the frame encoder (8-bit RGB).
// Returns the file size on success, 0 and the error otherwise.
std::pair<int64_t, Error> SaveToPngFile(const std::string& path, RGBAView image);

// The path a frame is written to: ".png" is appended unless the path is at
// least 5 characters long and already ends with ".png".
std::string WithPngExtension(const std::string& path);

// Waits until the file exists, checking every 100 ms. Gives up after 999
// pauses (about 100 s), logging "Break wait limit", and returns false.
bool WaitFor(const std::string& path);

// WaitFor with another pause between checks (the count of pauses is the same).
bool WaitFor(const std::string& path, std::chrono::milliseconds pause);

// WaitFor with the pause between checks made by `pause`, called once per
// pause (a test counts the checks with it, or makes the file on one).
bool WaitFor(const std::string& path, const std::function<void()>& pause);

}  // namespace zorv::img
