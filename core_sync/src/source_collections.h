#pragma once

#include <string>

namespace ombrel::sync {

// What the index helpers need of the upload pipeline's import-source collections: the id of the
// collection of one import source, found again through its recorded id or made (with its sealed name,
// wrapped key and creation operation) when it is missing or deleted. The implementation holds the
// database, this device's id, the library keys and the operation writer; errors reach the caller.
class SourceCollections {
 public:
  virtual ~SourceCollections() = default;
  virtual std::string ensureSourceCollection(const std::string& name, const std::string& sourceKey,
                                             const std::string& kind) = 0;
};

}  // namespace ombrel::sync
