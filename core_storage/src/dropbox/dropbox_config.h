#pragma once

#include <optional>
#include <string>

#include "core_base/src/json.h"

namespace ombrel::storage {

// What a Dropbox store needs to reach its app folder: the application's client id, the refresh
// token from sign-in and, once known, the account it belongs to.
class DropboxConfig {
 public:
  DropboxConfig(std::string clientId, std::string refreshToken,
                std::optional<std::string> accountId = std::nullopt);

  const std::string& clientId() const { return clientId_; }
  const std::string& refreshToken() const { return refreshToken_; }
  const std::optional<std::string>& accountId() const { return accountId_; }

  // Throws FormatError for a missing or wrongly typed key.
  static DropboxConfig fromJson(const Json& json);
  Json toJson() const;
  // "DropboxConfig(app: <id>, account: <id or ->, refreshToken: <redacted>)"
  std::string toString() const;

  bool operator==(const DropboxConfig&) const = default;

 private:
  std::string clientId_;
  std::string refreshToken_;
  std::optional<std::string> accountId_;
};

}  // namespace ombrel::storage
