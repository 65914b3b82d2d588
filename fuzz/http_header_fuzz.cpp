// Feeds arbitrary text to the readers of response headers: dates, Retry-After, object facts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/url.h"

using namespace ombrel::storage;

// The results are all dropped, so an input fails only by a crash or an exception that leaves a
// reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built with its length, so zero bytes stay in the text and do not end it early.
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)parseHttpDate(text);
  (void)parseAnyHttpDate(text);
  (void)parseIso8601(text);
  (void)parseRetryAfter(std::string_view(text), 1'700'000'000'000);
  (void)parseUrl(text);
  (void)percentDecode(text);
  (void)objectInfoFromHeaders("k", {{"content-length", text}, {"etag", text}, {"last-modified", text}});
  (void)normalizeEtag(text);
  return 0;
}
