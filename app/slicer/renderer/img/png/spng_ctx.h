#pragma once

#include <spng.h>

#include <memory>

namespace zorv::png {

struct SpngCtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
// Owner of a libspng context.
using SpngCtx = std::unique_ptr<spng_ctx, SpngCtxDeleter>;

}  // namespace zorv::png
