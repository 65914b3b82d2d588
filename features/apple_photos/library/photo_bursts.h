#pragma once

// The host channel for the hidden frames of bursts, and what the Photos import asks of it. Linux has no
// such host; tests put a handler of their own behind the channel.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_base/src/json.h"
#include "features/apple_photos/library/photo_library.h"

namespace ombrel::apple_photos {

inline constexpr const char* kBurstsChannel = "com.qorv_apps.ombrel/photo_bursts";

// No native handler answers on the channel (an older host).
class BurstHandlerMissing : public std::runtime_error {
 public:
  BurstHandlerMissing() : std::runtime_error("no photo_bursts handler") {}
};

// The native side answered with an error ("icloudOnly", "failed").
class BurstChannelError : public std::runtime_error {
 public:
  BurstChannelError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

// One request on the channel: the reply (null allowed), or BurstHandlerMissing / BurstChannelError.
using BurstChannel = std::function<Json(const std::string& method, const Json& arguments)>;

class PhotoBursts {
 public:
  explicit PhotoBursts(BurstChannel channel) : channel_(std::move(channel)) {}

  // Each burst's visible photo to its other frames, oldest first; asked in chunks of kBurstFramesChunk. A
  // missing handler or an error ends the listing with what was collected so far.
  std::map<std::string, std::vector<PhotoAsset>> frames(const std::vector<std::string>& ids) const;
  std::optional<PhotoAsset> describe(const std::string& id) const;
  bool isLocal(const std::string& id) const;

 private:
  BurstChannel channel_;
};

}  // namespace ombrel::apple_photos
