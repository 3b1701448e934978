#pragma once

#include <cstddef>
#include <cstdint>

#include "slicer/format/options.h"

namespace zorv::renderer {

// What a job's frames cost in memory, from its options alone (known before
// the model is read).
struct FrameMemory {
  // Bytes each frame in flight holds: the frame itself, what the lens
  // correction holds beside it (a second frame for a pushing lens, a row and
  // the frame's bits for a pulling one), the copy that multi-copy plates start from,
  // the cross-layer solid maps and the encoder's working state.
  int64_t PerFrame = 0;
  // Bytes held once for the whole job whatever the number of frames: the
  // mask, the lens table, the hatching's waiting layers, and an allowance
  // for the program, the mesh and the per-layer records.
  int64_t Fixed = 0;
};
FrameMemory FrameMemoryOf(const format::Options& o);

// Memory the hatching task of a job may give the layers that wait for the
// layers above them (kept as runs and spans, a fraction of a frame each);
// beyond it they go to a temporary file. 0 for a job without hatching.
int64_t HatchingWindowBytes(const format::Options& o);

// What two frames in flight need, in MiB, rounded up: the least a job can
// run with, since a layer's frame may wait for the layer above to be drawn.
int64_t MinimumMemoryMB(const format::Options& o);

// The frames the layer workers of a machine with `processors` logical
// processors hold at once: a frame is held while its layer is drawn,
// corrected and encoded, not while the layer is cut from the mesh or its
// file waits for its turn in the archive, so about half the workers hold
// one; never fewer than two.
size_t FramesWorkersUse(size_t processors);

// The budget of a job that sets none, in MiB: what the frames its workers
// use at once need (FramesWorkersUse of `processors`), with the memory held
// once for the job; at least MinimumMemoryMB, and at least 160 MiB, which
// lets small frames run a few more. The form without processors takes this
// machine's.
int64_t DefaultMemoryMB(const format::Options& o, size_t processors);
int64_t DefaultMemoryMB(const format::Options& o);

// The frames a budget of budgetMB MiB allows in flight at once, at least 2.
// The count does not depend on the number of workers: more workers than
// frames simply wait for one.
size_t FramesForBudget(const format::Options& o, int64_t budgetMB);

}  // namespace zorv::renderer
