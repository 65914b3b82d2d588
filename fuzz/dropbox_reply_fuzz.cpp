// Feeds arbitrary bytes to the readers of Dropbox answers and of token endpoint answers: each
// gives a value or a store error of its own, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_base/src/utf16.h"
#include "core_storage/src/common/oauth_session.h"
#include "core_storage/src/dropbox/dropbox_object_store.h"

using namespace ombrel::storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrel::ByteView body(data, size);
  std::string summary = dropboxErrorSummary(body);
  if (summary.find("/.") != std::string::npos || summary.find("//") != std::string::npos) std::abort();
  (void)isDropboxExpiredToken(401, body);
  for (int status : {401, 403, 409, 429, 500}) {
    auto error = DropboxObjectStore::errorFor(status, body, "k", status == 409);
    if (!error || error->message().empty()) std::abort();
  }
  if (auto json = ombrel::parseJson(ombrel::toString(body))) {
    (void)dropboxCorrectOffset(*json);
    auto info = DropboxObjectStore::infoOf("k", *json);
    if (info.key != "k") std::abort();
  }
  try {
    auto page = readDropboxListPage(body);
    if (page.hasMore && !page.cursor) std::abort();
    for (const auto& o : page.objects) {
      if (o.key.empty()) std::abort();
    }
  } catch (const StoreException&) {
  }
  (void)readDropboxSpace(body);
  for (int status : {200, 400, 503}) {
    try {
      auto tokens = readOAuthTokens(status, body, 1'700'000'000'000);
      if (tokens.accessToken.empty() || !tokens.toString().starts_with("OAuthTokens(<redacted>, expires "))
        std::abort();
    } catch (const StoreException&) {
    }
  }
  // Header arguments are written from our own texts, which are always valid UTF-8.
  if (std::string text = ombrel::toString(body); ombrel::isValidUtf8(text)) {
    std::string arg = dropboxApiArg(ombrel::Json(text));
    for (char c : arg) {
      if (c < 0x20 || c > 0x7E) std::abort();
    }
  }
  return 0;
}
