#pragma once

#include <string>

#include "core_base/src/json.h"

namespace ombrel::storage {

// What a OneDrive store needs to sign in: the application's client id and the refresh token that
// sign-in obtained.
class OneDriveConfig {
 public:
  OneDriveConfig(std::string clientId, std::string refreshToken)
      : clientId_(std::move(clientId)), refreshToken_(std::move(refreshToken)) {}

  const std::string& clientId() const { return clientId_; }
  const std::string& refreshToken() const { return refreshToken_; }

  // Throws FormatError when "clientId" or "refreshToken" is missing or not a text.
  static OneDriveConfig fromJson(const Json& json);
  Json toJson() const;
  // For logs: the refresh token never shows.
  std::string toString() const;

  bool operator==(const OneDriveConfig&) const = default;

 private:
  std::string clientId_;
  std::string refreshToken_;
};

}  // namespace ombrel::storage
