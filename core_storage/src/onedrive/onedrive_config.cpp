/*
 * Reads the sign-in settings from JSON and writes them back under the same two names, with a log
 * form that leaves the token out.
 */
#include "core_storage/src/onedrive/onedrive_config.h"

#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

OneDriveConfig OneDriveConfig::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("OneDrive configuration is not a map");
  // Checks presence and type together, so the error names the member at fault; an empty text
  // passes.
  auto text = [&](const char* name) {
    auto it = json.find(name);
    if (it == json.end() || !it->is_string()) throw FormatError(std::string(name) + " must be a text");
    return it->get<std::string>();
  };
  return OneDriveConfig(text("clientId"), text("refreshToken"));
}

Json OneDriveConfig::toJson() const {
  Json json = Json::object();
  json["clientId"] = clientId_;
  json["refreshToken"] = refreshToken_;
  return json;
}

std::string OneDriveConfig::toString() const {
  return "OneDriveConfig(app: " + clientId_ + ", refreshToken: <redacted>)";
}

}  // namespace ombrel::storage
