// Feeds arbitrary bytes to the readers of Microsoft Graph answers: items, children pages, upload
// session answers, batch answers, quota and error bodies. Listings must stay inside their folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_base/src/json.h"
#include "core_storage/src/onedrive/onedrive_object_store.h"

using namespace ombrel::storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::ByteView body(data, size);
  for (const std::string folder : {"", "a/b"}) {
    try {
      auto page = oneDriveChildrenPage(body, folder);
      std::string prefix = folder.empty() ? "" : folder + "/";
      for (const auto& e : page.entries) {
        if (!e.path.starts_with(prefix)) std::abort();
        if (e.path.substr(prefix.size()).find('/') != std::string::npos) std::abort();
        if (!e.isFolder && !e.info) std::abort();
      }
    } catch (const StoreException&) {
    }
  }
  try {
    for (const auto& [id, answer] : oneDriveBatchAnswers(body))
      if (answer.status < -1 || answer.status > 999) std::abort();
  } catch (const StoreException&) {
  }
  if (auto offset = nextExpectedOffset(body); offset && *offset < 0) std::abort();
  (void)oneDriveSpaceOf(body);
  if (auto json = ombrel::parseJson(std::string(body.begin(), body.end()))) (void)oneDriveInfoOf("k", *json);
  for (int status : {401, 404, 409, 429, 507}) {
    if (!oneDriveError(status, body, "k", status == 409)) std::abort();
  }
  return 0;
}
