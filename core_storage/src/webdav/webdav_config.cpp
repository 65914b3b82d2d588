/*
 * Holds the address, the login and the three findings about a WebDAV server, and turns them into
 * JSON and back. The factory functions shown go through the constructor, so a base address is
 * brought to the same folder form wherever it came from. A finding that is none means not yet
 * known, and it is left out of the JSON.
 */
#include "core_storage/src/webdav/webdav_config.h"

#include "core_storage/src/common/store_errors.h"

namespace ombrel::storage {

namespace {

// The trailing slash lets the object store append relative paths directly: a path "/dav" becomes
// "/dav/", while "/dav/" stays as it is.
Url folderUrl(const std::string& text) {
  auto url = parseUrl(text);
  if (!url) throw FormatError("baseUrl is not a URL");
  if (url->path.empty() || url->path.back() != '/') url->path += '/';
  return *url;
}

std::string flagText(std::optional<bool> flag) {
  if (!flag) return "unknown";
  return *flag ? "true" : "false";
}

}  // namespace

WebDavConfig::WebDavConfig(const std::string& baseUrl, std::string user, std::string password,
                           std::optional<bool> ifNoneMatch, std::optional<bool> ifMatch,
                           std::optional<bool> chunking)
    : baseUrl_(folderUrl(baseUrl)),
      user_(std::move(user)),
      password_(std::move(password)),
      ifNoneMatch_(ifNoneMatch),
      ifMatch_(ifMatch),
      chunking_(chunking) {}

WebDavConfig WebDavConfig::fromJson(const Json& json) {
  if (!json.is_object()) throw FormatError("WebDAV configuration is not a map");
  auto text = [&](const char* name) {
    auto it = json.find(name);
    if (it == json.end() || !it->is_string()) throw FormatError(std::string(name) + " must be a text");
    return it->get<std::string>();
  };
  auto flag = [&](const char* name) -> std::optional<bool> {
    auto it = json.find(name);
    // Missing and null both mean not yet known. A value of another type is an error, so a damaged
    // configuration does not pass for an unprobed one.
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) throw FormatError(std::string(name) + " must be a boolean");
    return it->get<bool>();
  };
  return WebDavConfig(text("baseUrl"), text("user"), text("password"), flag("ifNoneMatch"), flag("ifMatch"),
                      flag("chunking"));
}

Json WebDavConfig::toJson() const {
  Json json = Json::object();
  json["baseUrl"] = baseUrlText();
  json["user"] = user_;
  // Stored as entered, so this JSON does not belong in a log; toString is for that.
  json["password"] = password_;
  if (ifNoneMatch_) json["ifNoneMatch"] = *ifNoneMatch_;
  if (ifMatch_) json["ifMatch"] = *ifMatch_;
  if (chunking_) json["chunking"] = *chunking_;
  return json;
}

WebDavConfig WebDavConfig::copyWith(std::optional<bool> ifNoneMatch, std::optional<bool> ifMatch,
                                    std::optional<bool> chunking) const {
  // None keeps the present value, so copyWith can change a finding but cannot set it back to
  // unknown.
  return WebDavConfig(baseUrlText(), user_, password_, ifNoneMatch ? ifNoneMatch : ifNoneMatch_,
                      ifMatch ? ifMatch : ifMatch_, chunking ? chunking : chunking_);
}

std::string WebDavConfig::toString() const {
  return "WebDavConfig(" + baseUrlText() +
         ", user: <set>, password: <redacted>, ifNoneMatch: " + flagText(ifNoneMatch_) +
         ", ifMatch: " + flagText(ifMatch_) + ", chunking: " + flagText(chunking_) + ")";
}

}  // namespace ombrel::storage
