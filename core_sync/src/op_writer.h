#pragma once

#include <string>
#include <vector>

namespace ombrel::sync {

// What the index queries need of the operation writer: each call stamps, stores in the outbox and applies
// the operations locally; errors reach the caller.
class OpWriter {
 public:
  virtual ~OpWriter() = default;
  // One private update that sets the file's favourite flag.
  virtual void markFavorite(const std::string& fileId) = 0;
  // Trashes the files and the live companions of their pairs in one transaction.
  virtual void trashFiles(const std::vector<std::string>& fileIds) = 0;
};

}  // namespace ombrel::sync
