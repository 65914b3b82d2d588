#pragma once

// One model file fetched into place, blocking: resumed from its ".part" file with a ranged request,
// hashed from its first byte, renamed only once its size and SHA-256 match. Redirects are followed
// (at most 5, HTTPS only; plain HTTP only to loopback), keeping the range.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "core_base/src/cancel_token.h"
#include "core_storage/src/common/http_client.h"
#include "features/clip/model/clip_file.h"

namespace ombrel {

// The final answer was neither 200 nor a 206 at the asked offset.
class ClipHttpStatus : public std::runtime_error {
 public:
  explicit ClipHttpStatus(int code)
      : std::runtime_error("the model hub answered " + std::to_string(code)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A downloaded file was longer or shorter than the table says, or its digest differs.
class ClipMismatch : public std::runtime_error {
 public:
  ClipMismatch() : std::runtime_error("a downloaded file did not match its checksum") {}
};

// A redirect to a plain HTTP address off this machine, or one without a usable address.
class ClipRedirectRefused : public std::runtime_error {
 public:
  explicit ClipRedirectRefused(const std::string& why) : std::runtime_error(why) {}
};

class ClipDownloadCancelled : public std::runtime_error {
 public:
  ClipDownloadCancelled() : std::runtime_error("Download cancelled") {}
};

struct ClipTransferLimits {
  int64_t headMs = 30'000;   // the response head within this
  int64_t stallMs = 30'000;  // each body chunk within this
};

// Fetches `file` into `directory` from `url`. `onBytes` hears the bytes of this file on disk so far
// (the resumed part first). The token's cancel ends it with ClipDownloadCancelled.
void downloadClipFile(storage::HttpClient& client, const ClipFile& file,
                      const std::filesystem::path& directory, const std::string& url,
                      const CancelToken& cancel, const std::function<void(int64_t)>& onBytes,
                      ClipTransferLimits limits = {});

// Whether a file is in place: present with the table's size (presence never hashes).
bool clipFileComplete(const std::filesystem::path& directory, const ClipFile& file);

}  // namespace ombrel
