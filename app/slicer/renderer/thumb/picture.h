#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "slicer/renderer/area/area.h"

namespace zorv::thumb {

// The bytes the pictures of a job's layers may take together: a page of
// many megabytes is slow to open. Past it the pictures are made again,
// smaller, from the packed thumbnails once the job is done.
constexpr int64_t kPictureBudget = int64_t(12) << 20;

// A grey picture (one byte a pixel, rows from the top) as PNG bytes in 16
// shades of grey (4-bit grey); empty when it cannot be encoded.
std::string GreyPng(const std::vector<uint8_t>& grey, int64_t width, int64_t height);

// Makes the picture of a finished thumbnail from its grey bytes (t.Png, of
// its own Width x Height squares; one blank pixel for a blank frame), on the
// worker that made the thumbnail, so the job's end only gathers them. Once
// the job's pictures (`made`, their bytes so far) pass kPictureBudget it
// makes no more.
void MakePicture(area::Thumb& t, const std::atomic<int64_t>& made);

// The grey bytes of a picture GreyPng made of width x height pixels, each
// shade back on the 0..255 scale (shade * 17); empty when the bytes are not
// such a picture.
std::vector<uint8_t> GreyOfPicture(const std::string& png, int64_t width, int64_t height);

}  // namespace zorv::thumb
