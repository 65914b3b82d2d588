// Feeds arbitrary bytes to every reader of S3's XML answers.
#include <cstddef>
#include <cstdint>

#include "core_storage/src/s3/s3_xml.h"

using namespace ombrel::storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::ByteView body(data, size);
  (void)readS3Error(body);
  (void)readUploadId(body);
  (void)readDeleteErrors(body);
  (void)readCopyEtag(body);
  // Each reader that may throw has its own try, so a StoreException from one does not keep the
  // next from running; the four calls above have none, so a throw there ends the run.
  try {
    (void)readListPage(body, "");
  } catch (const StoreException&) {
  }
  try {
    (void)readListPage(body, "files/");
  } catch (const StoreException&) {
  }
  try {
    (void)readPartsPage(body);
  } catch (const StoreException&) {
  }
  try {
    (void)readUploadsPage(body, "");
  } catch (const StoreException&) {
  }
  return 0;
}
