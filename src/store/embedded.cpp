/*
 * Wraps the linked-in bytes in one store, built on the first call and owned here; an empty blob
 * gives null.
 */
#include <memory>

#include "src/store/store.h"

extern "C" const unsigned char vekra_ui_blob[];
extern "C" const unsigned char vekra_ui_blob_end[];

namespace shell::store {

const Store* embedded() {
  static const std::unique_ptr<BlobStore> s = [] {
    size_t n = static_cast<size_t>(vekra_ui_blob_end - vekra_ui_blob);
    return n ? std::make_unique<BlobStore>(vekra_ui_blob, n) : nullptr;
  }();
  return s.get();
}

}  // namespace shell::store
