#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "slicer/boundary/boundaries.h"

namespace zorv::tri {
class Tris;
}

namespace zorv::preview {

// Where the eye is placed.
enum class Position : uint8_t {
  kAbove = 0,   // high above the model (what the slicing job uses)
  kMiddle = 1,  // at the model's middle height
};

// What one preview render draws and where it goes.
struct Request {
  const tri::Tris* Store = nullptr;  // read only; must outlive the render
  std::shared_ptr<const boundary::Boundaries> Bounds;
  std::string Path;         // picture file; ".png" is added when missing
  std::string Color;        // hex colour text; empty keeps the default grey
  preview::Position Position = preview::Position::kAbove;
  std::string NetworkSave;  // network-save target of the frame writer; may be empty
};

}  // namespace zorv::preview
