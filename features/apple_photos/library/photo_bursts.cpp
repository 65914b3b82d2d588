/*
 * Asks the host's burst channel for frames, descriptions and local copies, and turns its JSON
 * replies into typed results with the parsers of photo_library.h. Both channel exceptions are
 * caught here, so callers see an empty, partial or false answer; other exceptions pass through.
 */
#include "features/apple_photos/library/photo_bursts.h"

#include <algorithm>

#include "core_base/src/log.h"

namespace ombrel::apple_photos {

std::map<std::string, std::vector<PhotoAsset>> PhotoBursts::frames(
    const std::vector<std::string>& ids) const {
  std::map<std::string, std::vector<PhotoAsset>> out;
  for (size_t at = 0; at < ids.size(); at += kBurstFramesChunk) {
    // The last chunk is cut at the end of the list: 1300 ids go out as 500, 500 and 300.
    const size_t end = std::min(ids.size(), at + size_t(kBurstFramesChunk));
    Json arguments = Json::object();
    arguments["ids"] = std::vector<std::string>(ids.begin() + long(at), ids.begin() + long(end));
    try {
      for (auto& [key, list] : parseBurstFrames(channel_("frames", arguments)))
        out[key] = std::move(list);
    } catch (const BurstHandlerMissing&) {
      // A missing handler would fail the next chunk too; it is an expected state, so unlike an
      // error it is not logged.
      break;
    } catch (const BurstChannelError& error) {
      logMessage(LogLevel::warning, "apple_photos.bursts",
                 std::string("listing burst frames failed: ") + error.what());
      break;
    }
  }
  return out;
}

std::optional<PhotoAsset> PhotoBursts::describe(const std::string& id) const {
  Json arguments = Json::object();
  arguments["id"] = id;
  try {
    return parseBurstDescription(channel_("describe", arguments));
  } catch (const BurstHandlerMissing&) {
    return std::nullopt;
  } catch (const BurstChannelError& error) {
    logMessage(LogLevel::warning, "apple_photos.bursts",
               std::string("reading a burst frame failed: ") + error.what());
    return std::nullopt;
  }
}

bool PhotoBursts::isLocal(const std::string& id) const {
  Json arguments = Json::object();
  arguments["id"] = id;
  try {
    const Json reply = channel_("isLocal", arguments);
    // The type is checked first because reading a bool out of another JSON type, null included,
    // throws.
    return reply.is_boolean() && reply.get<bool>();
  } catch (const BurstHandlerMissing&) {
    return false;
  } catch (const BurstChannelError&) {
    return false;
  }
}

}  // namespace ombrel::apple_photos
