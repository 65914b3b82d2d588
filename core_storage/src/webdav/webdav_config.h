#pragma once

#include <optional>
#include <string>

#include "core_base/src/json.h"
#include "core_storage/src/common/url.h"

namespace ombrel::storage {

// Where a WebDAV store lives and what its server is known to do. The three flags are none until a
// probe has found them out.
class WebDavConfig {
 public:
  // The base URL gets a trailing "/" (an address without a path gets "/"). Throws FormatError
  // for a text that is not an absolute URL.
  WebDavConfig(const std::string& baseUrl, std::string user, std::string password,
               std::optional<bool> ifNoneMatch = std::nullopt, std::optional<bool> ifMatch = std::nullopt,
               std::optional<bool> chunking = std::nullopt);

  const Url& baseUrl() const { return baseUrl_; }
  std::string baseUrlText() const { return baseUrl_.toString(); }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  std::optional<bool> ifNoneMatch() const { return ifNoneMatch_; }
  std::optional<bool> ifMatch() const { return ifMatch_; }
  std::optional<bool> chunking() const { return chunking_; }

  // Throws FormatError for a missing or wrongly typed key.
  static WebDavConfig fromJson(const Json& json);
  Json toJson() const;
  WebDavConfig copyWith(std::optional<bool> ifNoneMatch, std::optional<bool> ifMatch,
                        std::optional<bool> chunking) const;
  // For logs: neither the user name nor the password.
  std::string toString() const;

  bool operator==(const WebDavConfig&) const = default;

 private:
  Url baseUrl_;
  std::string user_;
  std::string password_;
  std::optional<bool> ifNoneMatch_;
  std::optional<bool> ifMatch_;
  std::optional<bool> chunking_;
};

}  // namespace ombrel::storage
