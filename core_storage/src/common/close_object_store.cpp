/*
 * Finds the network stores by their runtime type, so a wrapper around one is not looked through
 * and stays open.
 */
#include "core_storage/src/common/close_object_store.h"

#include "core_storage/src/s3/s3_object_store.h"
#include "core_storage/src/webdav/webdav_object_store.h"

namespace ombrel::storage {

void closeObjectStore(ObjectStore& store) {
  if (auto* s3 = dynamic_cast<S3ObjectStore*>(&store)) {
    s3->close();
  } else if (auto* webDav = dynamic_cast<WebDavObjectStore*>(&store)) {
    webDav->close();
  }
}

}  // namespace ombrel::storage
