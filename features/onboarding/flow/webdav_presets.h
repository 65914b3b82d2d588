#pragma once

// What the app knows of the WebDAV services it names: the address template with its few parts, the form
// fields for them, and what the service takes as user and password. The WebDAV home builds the address
// from the fields as the user types and reads the fields back from a pasted address.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_storage/src/common/url.h"

namespace ombrel {

enum class WebDavFieldKind { server, label, segment, path, choice };
enum class WebDavUser { email, accountName };
enum class WebDavAppPassword { never, withTwoFactor, always };

struct WebDavChoice {
  std::string value;
  std::string label;
};

struct WebDavField {
  std::string key;
  std::string label;
  std::string hint;
  WebDavFieldKind kind = WebDavFieldKind::segment;
  std::optional<std::string> defaultValue;
  std::vector<WebDavChoice> choices;
};

using WebDavValues = std::map<std::string, std::string>;

struct WebDavPreset {
  std::string url;
  std::vector<WebDavField> fields;
  WebDavUser userKind = WebDavUser::accountName;
  std::string userHint;
  std::optional<std::string> userField;
  WebDavAppPassword appPassword = WebDavAppPassword::never;
  std::optional<std::string> appPasswordPlace;
  std::optional<int64_t> largestFile;
  std::vector<std::string> otherUrls;

  // The full address, folder included; none when a value is missing or does not fit its field.
  std::optional<storage::Url> endpointFor(const WebDavValues& values) const;
  // The same address without the folder: the place inside which the folders may be made.
  std::optional<storage::Url> urlWithoutFolder(const WebDavValues& values) const;
  // Every field's value read from a pasted address (empty where the address has none); none when no
  // template of the preset matches it.
  std::optional<WebDavValues> fieldsFromUrl(std::string_view text) const;
  const WebDavField* field(std::string_view key) const;
};

// ", made under <place>" for a preset that names where app passwords are made, else the empty text.
std::string webDavPresetSubtitle(const WebDavPreset* preset);

// The preset of the WebDAV option with that slug; none for "other-webdav" and unknown slugs.
const WebDavPreset* webDavPresetFor(std::string_view slug);

// The slugs of the WebDAV options in list order; the last one, "other-webdav", has no preset.
const std::vector<std::string>& webDavOptionSlugs();

// The display name of a WebDAV option ("Another WebDAV server" for "other-webdav"); empty when unknown.
std::string webDavOptionName(std::string_view slug);

// The one or two sentences on an option's card; empty when unknown.
std::string webDavOptionDescription(std::string_view slug);

// The first option (in list order) whose preset reads the pasted address, with the values read.
struct WebDavMatch {
  std::string slug;
  WebDavValues values;
};
std::optional<WebDavMatch> webDavMatchForUrl(std::string_view text);

// A whole address pasted into one of a service's fields: the values it gives the fields, only those it
// names. None while the text grew by less than two characters (typing) or has no "://", and when the
// service's addresses do not read it.
std::optional<WebDavValues> spreadPastedAddress(const WebDavPreset& preset, std::string_view last,
                                                std::string_view now);

}  // namespace ombrel
