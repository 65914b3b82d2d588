#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_storage/src/common/object_store.h"
#include "core_storage/src/move/move_item.h"

namespace ombrel::storage {

// What the move engine knows and records of where originals are: the library's side of a move. Calls
// come from several workers at once.
class MoveLedger {
 public:
  virtual ~MoveLedger() = default;
  virtual std::vector<MoveItem> items() = 0;
  // True when the store's copy has the recorded size and reads back to the recorded content; false for
  // any mismatch or an unreadable copy; store errors are thrown.
  virtual bool verify(const std::string& fileId, ObjectStore& store) = 0;
  // Records for every device that the store holds (or no longer holds) a copy. A ledger may keep new
  // copies back a while and record them together; every record is written by the next flush.
  virtual void stored(const std::string& fileId, const std::string& storeId, bool present) = 0;
  // Records that the store's copy began to wait to leave.
  virtual void leaving(const std::string& fileId, const std::string& storeId, int64_t sinceMs) = 0;
  // Writes the records kept back; the engine calls it at the end of every run.
  virtual void flush() {}
};

}  // namespace ombrel::storage
