/*
 * Holds the credentials of a Dropbox store and converts them from and to JSON. fromJson requires
 * both texts and accepts a missing account; toJson writes the same keys, so a value survives the
 * round trip. toString puts a fixed word in place of the refresh token.
 */
#include "core_storage/src/dropbox/dropbox_config.h"

#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

DropboxConfig::DropboxConfig(std::string clientId, std::string refreshToken,
                             std::optional<std::string> accountId)
    : clientId_(std::move(clientId)),
      refreshToken_(std::move(refreshToken)),
      accountId_(std::move(accountId)) {}

DropboxConfig DropboxConfig::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("Dropbox configuration is not a map");
  auto text = [&](const char* name) {
    auto it = json.find(name);
    if (it == json.end() || !it->is_string()) throw FormatError(std::string(name) + " must be a text");
    return it->get<std::string>();
  };
  std::optional<std::string> accountId;
  if (auto it = json.find("accountId"); it != json.end()) {
    // A missing account is fine, but one that is present must be a text, so null is refused too.
    if (!it->is_string()) throw FormatError("accountId must be a text");
    accountId = it->get<std::string>();
  }
  return DropboxConfig(text("clientId"), text("refreshToken"), std::move(accountId));
}

Json DropboxConfig::toJson() const {
  Json json = Json::object();
  json["clientId"] = clientId_;
  json["refreshToken"] = refreshToken_;
  // Left out when unknown, since fromJson would refuse a null.
  if (accountId_) json["accountId"] = *accountId_;
  return json;
}

std::string DropboxConfig::toString() const {
  return "DropboxConfig(app: " + clientId_ + ", account: " + accountId_.value_or("-") +
         ", refreshToken: <redacted>)";
}

}  // namespace ombrel::storage
