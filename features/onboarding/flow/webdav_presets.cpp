/*
 * Builds WebDAV addresses from form values for a table of services, and reads pasted addresses
 * back into such values. Both directions share the "{key}" templates of the table: buildAddress
 * normalizes and escapes each value before putting it in place, while fieldsFromUrl turns the
 * template into a regex and runs it over the decoded address. Values read back are plain captured
 * text; they are checked when an address is built from them. webDavMatchForUrl tries the presets
 * in turn to find the service an address belongs to. The table is a function-local static, built
 * on first use and only read afterwards.
 */
#include "features/onboarding/flow/webdav_presets.h"

#include <algorithm>
#include <regex>

#include "core_storage/src/common/answer_text.h"

namespace ombrel {

namespace {

using storage::lowerAscii;
using storage::trimSpace;

// Longer texts are no address anyone pastes; the patterns below need not see them.
constexpr size_t kLongestPresetText = 2048;

// The characters JavaScript's encodeURIComponent leaves alone. "/" is not among them, so a slash
// inside an encoded value can't act as a path separator.
bool keptUnescaped(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
         c == '\'' || c == '(' || c == ')';
}

// Works byte by byte: "ü" is C3 BC in UTF-8 and becomes "%C3%BC". A "%" is escaped as well, so
// text that already holds escapes must be decoded first, or "%20" ends up as "%2520".
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast c >> 4 would index
    // before kHex.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80 && keptUnescaped(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool holdsSpace(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Keeps empty pieces and returns at least one: "a//b" gives "a", "" and "b". Callers skip the
// empty ones themselves. The views point into the text, whose buffer must outlive them.
std::vector<std::string_view> splitAt(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(at, start);
    pieces.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

// The non-empty path segments, percent-decoded; none for a broken escape or an escaped slash.
std::optional<std::vector<std::string>> decodedSegments(std::string_view path) {
  std::vector<std::string> segments;
  for (std::string_view piece : splitAt(path, '/')) {
    if (piece.empty()) continue;
    auto decoded = storage::percentDecode(piece);
    // Once segments are joined with "/" again, a decoded "a%2Fb" would look like two of them, so
    // the whole path is refused.
    if (!decoded || decoded->find('/') != std::string::npos) return std::nullopt;
    if (!decoded->empty()) segments.push_back(std::move(*decoded));
  }
  return segments;
}

// A colon in the host means an IPv6 address. It needs brackets in a URL, or a port after it would
// read as part of the address.
std::string hostText(const storage::Url& url) {
  return url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
}

// The authority of "scheme://rest" holds a user or password, or the rest a query or fragment.
bool hasExtras(std::string_view rest, bool queryCounts) {
  // The authority ends at the first "/", "?" or "#", so the "@" in "example.com/@anna" is part of
  // the path and doesn't count as a user.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return true;
  return queryCounts && rest.find_first_of("?#") != std::string_view::npos;
}

std::optional<std::string> normalizeServer(std::string_view value) {
  static const std::regex scheme("^[a-z][a-z0-9+.-]*://", std::regex::icase);
  std::string rest(value);
  std::smatch found;
  if (std::regex_search(rest, found, scheme)) rest = found.suffix();
  if (rest.empty() || holdsSpace(rest) || hasExtras(rest, true)) return std::nullopt;
  // The scheme is added just to give parseUrl a full address to split. As it is https, 443 is the
  // port left out below, while "example.com:5006" keeps its port.
  auto url = storage::parseUrl("https://" + rest);
  if (!url || url->host.empty()) return std::nullopt;
  auto segments = decodedSegments(url->path);
  if (!segments) return std::nullopt;
  std::string out = hostText(*url);
  if (url->port && *url->port != 443) out += ":" + std::to_string(*url->port);
  for (const std::string& segment : *segments)
    out += "/" + percentEncode(segment);
  return out;
}

// Brings one raw value into the form that goes into an address, or gives nullopt if its kind
// doesn't allow it. An empty segment or path comes back as "" and is turned down later by
// fillPart.
std::optional<std::string> normalizeValue(const WebDavField& field, std::string_view raw) {
  std::string_view value = trimSpace(raw);
  switch (field.kind) {
    case WebDavFieldKind::server:
      return normalizeServer(value);
    case WebDavFieldKind::label: {
      static const std::regex label("^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$");
      std::string lower = lowerAscii(value);
      // DNS allows a label 63 bytes at most, and the pattern bars a hyphen at either end:
      // "NX12345" passes as "nx12345", "-nx" does not.
      if (lower.size() > 63 || !std::regex_match(lower, label)) return std::nullopt;
      return lower;
    }
    case WebDavFieldKind::segment:
      // URL handling resolves dot segments away: with ".." as the user, "/users/../Ombrel/" would
      // mean "/Ombrel/".
      if (value.find('/') != std::string_view::npos || value == "." || value == "..") return std::nullopt;
      return percentEncode(value);
    // Each piece is trimmed and encoded on its own, so the separators survive: "/Fotos / 2024/"
    // becomes "Fotos/2024". Trimming comes before the dot test so that " .. " is caught too.
    case WebDavFieldKind::path: {
      std::string out;
      for (std::string_view piece : splitAt(value, '/')) {
        piece = trimSpace(piece);
        if (piece.empty()) continue;
        if (piece == "." || piece == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += percentEncode(piece);
      }
      return out;
    }
    case WebDavFieldKind::choice:
      for (const WebDavChoice& choice : field.choices) {
        if (choice.value == value) return choice.value;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// The range runs from start up to but not including end and covers the braces; the key is without
// them.
struct Placeholder {
  size_t start;
  size_t end;
  std::string key;
};

std::vector<Placeholder> placeholdersIn(std::string_view text) {
  static const std::regex placeholder("\\{([a-z]+)\\}");
  std::vector<Placeholder> found;
  // The regex iterator and its matches point into the string they run over, so the copy has to
  // live through the loop. Positions hold for the original text as well:
  // "{user}.your-storagebox.de" gives start 0, end 6 and key "user".
  std::string copy(text);
  for (auto it = std::sregex_iterator(copy.begin(), copy.end(), placeholder); it != std::sregex_iterator();
       ++it) {
    found.push_back({size_t(it->position(0)), size_t(it->position(0) + it->length(0)), it->str(1)});
  }
  return found;
}

// Copies the fixed text between placeholders and puts normalized values in their place. One
// unknown key, or one missing, refused or empty value, makes the whole part nullopt, so no
// half-filled address comes out.
std::optional<std::string> fillPart(const WebDavPreset& preset, std::string_view part,
                                    const WebDavValues& values, bool withFolder) {
  std::string out;
  size_t at = 0;
  for (const Placeholder& placeholder : placeholdersIn(part)) {
    out += part.substr(at, placeholder.start - at);
    at = placeholder.end;
    const WebDavField* field = preset.field(placeholder.key);
    if (!field) return std::nullopt;
    // The folder is skipped before its value is looked at, so a missing or invalid one does no
    // harm here. "/{folder}/" then leaves "//", which buildAddress collapses.
    if (placeholder.key == "folder" && !withFolder) continue;
    auto given = values.find(placeholder.key);
    auto normal = normalizeValue(*field, given == values.end() ? std::string_view() : given->second);
    if (!normal || normal->empty()) return std::nullopt;
    out += *normal;
  }
  out += part.substr(at);
  return out;
}

std::optional<storage::Url> buildAddress(const WebDavPreset& preset, const WebDavValues& values,
                                         bool withFolder) {
  std::string_view tmpl = preset.url;
  size_t colon = tmpl.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view scheme = tmpl.substr(0, colon);
  std::string_view rest = tmpl.substr(colon + 3);
  size_t slash = rest.find('/');
  std::string_view hostPart = rest.substr(0, slash);
  std::string_view pathPart = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  auto host = fillPart(preset, hostPart, values, withFolder);
  auto path = fillPart(preset, pathPart, values, withFolder);
  if (!host || !path) return std::nullopt;
  // Turns "/remote.php/dav/files/anna//" into "/remote.php/dav/files/anna/". No value loses
  // anything by it: encoded segments hold no slash, and paths are joined with single ones. The
  // result ends in exactly one slash.
  std::string collapsed;
  for (char c : *path) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  if (collapsed.empty() || collapsed.back() != '/') collapsed += '/';
  return storage::parseUrl(std::string(scheme) + "://" + *host + collapsed);
}

// Makes fixed template text match literally; unescaped, the dots in "webdav.mc.gmx.net" would
// match any character. Meant for use outside character classes, since "-" is left as it is.
std::string regexEscaped(std::string_view text) {
  static const std::string kSpecial = "\\^$.|?*+()[]{}/";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// Every branch gives exactly one capturing group, because fieldsFromUrl pairs groups with keys by
// position. Any further group added here has to be a non-capturing "(?:".
std::string groupFor(const WebDavField* field) {
  if (!field) return "([^/]+)";
  switch (field->kind) {
    case WebDavFieldKind::server:
      // Lazy and open to slashes, as a server may carry a path. In
      // "example.com/owncloud/remote.php/webdav/Ombrel" it grows until the fixed
      // "/remote.php/webdav" fits, and ends as "example.com/owncloud".
      return "(.+?)";
    case WebDavFieldKind::label:
      return "([a-z0-9-]+)";
    case WebDavFieldKind::choice: {
      // The choices become alternatives, such as "(ewebdav|webdav)" for the pCloud region; any
      // other text there fails the match.
      std::string group = "(";
      for (size_t i = 0; i < field->choices.size(); ++i) {
        if (i > 0) group += "|";
        group += regexEscaped(field->choices[i].value);
      }
      return group + ")";
    }
    default:
      return "([^/]+)";
  }
}

// The template as a pattern over the key text, with the placeholder keys in group order.
std::pair<std::regex, std::vector<std::string>> templatePattern(const WebDavPreset& preset,
                                                                std::string_view tmpl) {
  // The template must contain "://", as all in the table do. Empty pieces are dropped, so its
  // final slash doesn't count, in line with keyText.
  std::string_view rest = tmpl.substr(tmpl.find("://") + 3);
  std::vector<std::string_view> pieces;
  for (std::string_view piece : splitAt(rest, '/')) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  std::string pattern = "^";
  std::vector<std::string> keys;
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    auto placeholders = placeholdersIn(piece);
    if (i > 0 && placeholders.size() == 1 && placeholders[0].start == 0 &&
        placeholders[0].end == piece.size()) {
      const WebDavField* field = preset.field(placeholders[0].key);
      if (field && field->kind == WebDavFieldKind::path) {
        pattern += i + 1 == pieces.size() ? "(?:/(.+))?" : "/(.+?)";
        keys.push_back(placeholders[0].key);
        continue;
      }
    }
    if (i > 0) pattern += "/";
    size_t at = 0;
    for (const Placeholder& placeholder : placeholders) {
      pattern += regexEscaped(piece.substr(at, placeholder.start - at));
      pattern += groupFor(preset.field(placeholder.key));
      keys.push_back(placeholder.key);
      at = placeholder.end;
    }
    pattern += regexEscaped(piece.substr(at));
  }
  pattern += "$";
  // Host names ignore case, hence icase. It loosens the fixed path parts too, but captured text
  // keeps the case it was pasted in.
  return {std::regex(pattern, std::regex::icase), keys};
}

// The pasted address as host[:port]/segment/...: no scheme, no final slash, escapes decoded.
std::optional<std::string> keyText(std::string_view text) {
  std::string_view trimmed = trimSpace(text);
  if (trimmed.empty() || trimmed.size() > kLongestPresetText) return std::nullopt;
  std::string address(trimmed);
  if (address.find("://") == std::string::npos) address = "https://" + address;
  auto url = storage::parseUrl(address);
  if (!url || url->host.empty()) return std::nullopt;
  auto segments = decodedSegments(url->path);
  if (!segments) return std::nullopt;
  std::string key = hostText(*url);
  int defaultPort = url->scheme == "https" ? 443 : 80;
  if (url->port && *url->port != defaultPort) key += ":" + std::to_string(*url->port);
  // Segments go in decoded, so "Anna%20Schmidt" is captured as "Anna Schmidt"; for segment and
  // path fields normalizeValue escapes it again when an address is built.
  for (const std::string& segment : *segments)
    key += "/" + segment;
  return key;
}

// The key has to stay "folder": fillPart looks for that very word when an address without the
// folder is wanted.
WebDavField folderField() {
  return {"folder", "Folder", "Ombrel", WebDavFieldKind::path, "Ombrel", {}};
}

WebDavField userSegment(std::string label = "User name", std::string hint = "anna") {
  return {"user", std::move(label), std::move(hint), WebDavFieldKind::segment, std::nullopt, {}};
}

WebDavField serverField(std::string label, std::string hint) {
  return {"server", std::move(label), std::move(hint), WebDavFieldKind::server, std::nullopt, {}};
}

// The services' published WebDAV hosts and domains.
struct PresetEntry {
  std::string slug;
  WebDavPreset preset;
};

// Entries never change once built, so pointers into the table stay valid while the program runs.
// Order matters: it is the order of the options and decides which preset matches first. Each
// placeholder needs a field of the same key, or fillPart gives up, and each slug needs a line in
// webDavOptionName and webDavOptionDescription, which otherwise return "".
const std::vector<PresetEntry>& presetTable() {
  static const std::vector<PresetEntry> table = [] {
    const std::string nextcloudPlace = "Personal settings > Security, at the very bottom";
    const std::string mailPlace = "Account verwalten > Login & Sicherheit > App-Passwörter";
    std::vector<PresetEntry> t;
    t.push_back(
        {"mailbox-org",
         {"https://dav.mailbox.org/servlet/webdav.infostore/Userstore/{name}/{folder}/",
          {{"name", "Your name", "Anna Schmidt", WebDavFieldKind::segment, std::nullopt, {}}, folderField()},
          WebDavUser::email,
          "The user is your primary mailbox.org address.",
          std::nullopt,
          WebDavAppPassword::withTwoFactor,
          "All settings > Security > Application passwords",
          1000000000,
          {}}});
    // The last member lists further address forms that fieldsFromUrl reads but buildAddress never
    // writes. This one has no {user}, so reading it leaves the user empty.
    t.push_back({"nextcloud",
                 {"https://{server}/remote.php/dav/files/{user}/{folder}/",
                  {serverField("Server", "cloud.example.com"), userSegment(), folderField()},
                  WebDavUser::accountName,
                  "The user is your Nextcloud user name, as in the address.",
                  "user",
                  WebDavAppPassword::withTwoFactor,
                  nextcloudPlace,
                  std::nullopt,
                  {"https://{server}/remote.php/webdav/{folder}/"}}});
    t.push_back({"hetzner-storage-share",
                 {"https://{instance}.your-storageshare.de/remote.php/dav/files/{user}/{folder}/",
                  {{"instance", "Storage Share", "nx12345", WebDavFieldKind::label, std::nullopt, {}},
                   userSegment(),
                   folderField()},
                  WebDavUser::accountName,
                  "The user is your Storage Share user name, as in the address.",
                  "user",
                  WebDavAppPassword::withTwoFactor,
                  nextcloudPlace,
                  std::nullopt,
                  {"https://{instance}.your-storageshare.de/remote.php/webdav/{folder}/"}}});
    t.push_back({"magentacloud",
                 {"https://magentacloud.de/remote.php/webdav/{folder}/",
                  {folderField()},
                  WebDavUser::email,
                  "The user is the email address of your Telekom login.",
                  std::nullopt,
                  WebDavAppPassword::always,
                  "Einstellungen > Geräte und Sitzungen",
                  std::nullopt,
                  {}}});
    // Here the user is the first part of the host name, so the field is a label: a dot or slash in
    // it would lead to a different host.
    t.push_back(
        {"hetzner-storage-box",
         {"https://{user}.your-storagebox.de/{folder}/",
          {{"user", "Storage Box user", "u123456", WebDavFieldKind::label, std::nullopt, {}}, folderField()},
          WebDavUser::accountName,
          "The user is the Storage Box user, such as u123456.",
          "user",
          WebDavAppPassword::never,
          std::nullopt,
          std::nullopt,
          {}}});
    t.push_back({"strato-hidrive",
                 {"https://webdav.hidrive.strato.com/users/{user}/{folder}/",
                  {userSegment("HiDrive user name", "anna.schmidt"), folderField()},
                  WebDavUser::accountName,
                  "The user is the HiDrive user name, in lowercase.",
                  "user",
                  WebDavAppPassword::never,
                  std::nullopt,
                  std::nullopt,
                  {"https://{user}.webdav.hidrive.strato.com/{folder}/"}}});
    t.push_back({"gmx",
                 {"https://webdav.mc.gmx.net/{folder}/",
                  {folderField()},
                  WebDavUser::email,
                  "The user is your full GMX email address.",
                  std::nullopt,
                  WebDavAppPassword::always,
                  mailPlace,
                  10000000000,
                  {}}});
    t.push_back({"web-de",
                 {"https://webdav.smartdrive.web.de/{folder}/",
                  {folderField()},
                  WebDavUser::email,
                  "The user is your full WEB.DE email address.",
                  std::nullopt,
                  WebDavAppPassword::always,
                  mailPlace,
                  10000000000,
                  {}}});
    t.push_back({"koofr",
                 {"https://app.koofr.net/dav/Koofr/{folder}/",
                  {folderField()},
                  WebDavUser::email,
                  "The user is the email address of your Koofr account.",
                  std::nullopt,
                  WebDavAppPassword::always,
                  "Preferences > Password > App passwords",
                  std::nullopt,
                  {}}});
    t.push_back({"pcloud",
                 {"https://{region}.pcloud.com/{folder}/",
                  {{"region",
                    "Data region",
                    "ewebdav",
                    WebDavFieldKind::choice,
                    "ewebdav",
                    {{"ewebdav", "Europe (Luxembourg)"}, {"webdav", "United States (Dallas)"}}},
                   folderField()},
                  WebDavUser::email,
                  "The user is the email address of your pCloud account.",
                  std::nullopt,
                  WebDavAppPassword::never,
                  std::nullopt,
                  std::nullopt,
                  {}}});
    // The templates equal those of the nextcloud entry. That one comes earlier, so
    // webDavMatchForUrl answers with nextcloud for such an address.
    t.push_back({"owncloud",
                 {"https://{server}/remote.php/dav/files/{user}/{folder}/",
                  {serverField("Server", "example.com/owncloud"), userSegment(), folderField()},
                  WebDavUser::accountName,
                  "The user is the one you sign in to ownCloud with.",
                  "user",
                  WebDavAppPassword::withTwoFactor,
                  "Settings > Security > App Passwords / Tokens",
                  std::nullopt,
                  {"https://{server}/remote.php/webdav/{folder}/"}}});
    t.push_back({"seafile",
                 {"https://{server}/seafdav/{library}/{folder}/",
                  {serverField("Server", "seafile.example.com"),
                   {"library", "Library", "Ombrel", WebDavFieldKind::segment, std::nullopt, {}},
                   folderField()},
                  WebDavUser::email,
                  "The user is the email address you sign in to Seafile with.",
                  std::nullopt,
                  WebDavAppPassword::withTwoFactor,
                  std::nullopt,
                  std::nullopt,
                  {}}});
    // With placeholders only, the lazy server group takes just the host:
    // "mynas.synology.me:5006/photo/Ombrel/2024" reads as share "photo" and folder "Ombrel/2024".
    t.push_back({"synology",
                 {"https://{server}/{share}/{folder}/",
                  {serverField("NAS address", "mynas.synology.me:5006"),
                   {"share", "Shared folder", "photo", WebDavFieldKind::segment, std::nullopt, {}},
                   folderField()},
                  WebDavUser::accountName,
                  "The user is a DSM account that WebDAV Server allows.",
                  std::nullopt,
                  WebDavAppPassword::never,
                  std::nullopt,
                  std::nullopt,
                  {}}});
    return t;
  }();
  return table;
}

// A template that names a fixed host or path, not only placeholders.
bool hasFixedText(std::string_view tmpl) {
  // Takes the placeholders out and looks for anything but "/" and ":". The synology template
  // leaves "///" and gives false, the pCloud one leaves ".pcloud.com//" and gives true.
  static const std::regex placeholder("\\{[a-z]+\\}");
  std::string rest = std::regex_replace(std::string(tmpl.substr(tmpl.find("://") + 3)), placeholder, "");
  return rest.find_first_not_of("/:") != std::string::npos;
}

}  // namespace

// Needs a valid, non-empty value for every placeholder of the main template, the folder included.
std::optional<storage::Url> WebDavPreset::endpointFor(const WebDavValues& values) const {
  return buildAddress(*this, values, true);
}

std::optional<storage::Url> WebDavPreset::urlWithoutFolder(const WebDavValues& values) const {
  return buildAddress(*this, values, false);
}

std::optional<WebDavValues> WebDavPreset::fieldsFromUrl(std::string_view text) const {
  auto key = keyText(text);
  if (!key) return std::nullopt;
  std::vector<std::string> templates{url};
  templates.insert(templates.end(), otherUrls.begin(), otherUrls.end());
  for (const std::string& tmpl : templates) {
    auto [pattern, keys] = templatePattern(*this, tmpl);
    std::smatch match;
    if (!std::regex_match(*key, match, pattern)) continue;
    WebDavValues values;
    // Gives every field an entry, also those the matching template has no placeholder for.
    for (const WebDavField& f : fields)
      values[f.key] = "";
    // Group 0 is the whole match, so key i belongs to group i + 1. The optional folder group may
    // not have taken part, which counts as empty.
    for (size_t i = 0; i < keys.size(); ++i) {
      values[keys[i]] = match[i + 1].matched ? match.str(i + 1) : "";
    }
    return values;
  }
  return std::nullopt;
}

// The pointer goes into this preset's own fields and lasts no longer than they do. Returns nullptr
// for an unknown key.
const WebDavField* WebDavPreset::field(std::string_view key) const {
  for (const WebDavField& f : fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

// Starts with a comma because it continues a sentence; empty without a preset or a place to name.
std::string webDavPresetSubtitle(const WebDavPreset* preset) {
  if (!preset || !preset->appPasswordPlace) return "";
  return ", made under " + *preset->appPasswordPlace;
}

// Returns nullptr for an unknown slug, and also for "other-webdav", which is an option without a
// preset.
const WebDavPreset* webDavPresetFor(std::string_view slug) {
  for (const PresetEntry& entry : presetTable()) {
    if (entry.slug == slug) return &entry.preset;
  }
  return nullptr;
}

// The table's slugs in table order, with "other-webdav" added as the last one.
const std::vector<std::string>& webDavOptionSlugs() {
  static const std::vector<std::string> slugs = [] {
    std::vector<std::string> out;
    for (const PresetEntry& entry : presetTable())
      out.push_back(entry.slug);
    out.push_back("other-webdav");
    return out;
  }();
  return slugs;
}

std::string webDavOptionName(std::string_view slug) {
  // std::less<> lets find take the string_view as it is, without building a std::string for each
  // lookup.
  static const std::map<std::string, std::string, std::less<>> names = {
      {"mailbox-org", "mailbox.org Drive"},
      {"nextcloud", "Nextcloud"},
      {"hetzner-storage-share", "Hetzner Storage Share"},
      {"magentacloud", "MagentaCLOUD"},
      {"hetzner-storage-box", "Hetzner Storage Box"},
      {"strato-hidrive", "STRATO HiDrive"},
      {"gmx", "GMX Cloud"},
      {"web-de", "WEB.DE Online-Speicher"},
      {"koofr", "Koofr"},
      {"pcloud", "pCloud"},
      {"owncloud", "ownCloud Server"},
      {"seafile", "Seafile"},
      {"synology", "Synology NAS"},
      {"other-webdav", "Another WebDAV server"},
  };
  auto found = names.find(slug);
  return found == names.end() ? std::string() : found->second;
}

std::string webDavOptionDescription(std::string_view slug) {
  static const std::map<std::string, std::string, std::less<>> texts = {
      {"mailbox-org",
       "The Drive of a mailbox.org mail account, a German provider. Every plan but Light has it; Standard is "
       "3 "
       "euros a month paid yearly, with 10 GB of Drive."},
      {"nextcloud", "A Nextcloud of your own or one you rent, at any host. Also covers offers built on it."},
      {"hetzner-storage-share",
       "A Nextcloud run by a German hosting company. NX11 is 1 TB for 4.29 euros a month before VAT."},
      {"magentacloud",
       "The cloud storage of Deutsche Telekom, with a free Telekom login. 100 GB for 1.95 euros a month."},
      {"hetzner-storage-box",
       "Storage space from a German hosting company. The smallest box, BX11, is 1 TB for 3.20 euros a month "
       "before "
       "VAT."},
      {"strato-hidrive",
       "Cloud storage from a German provider. HiDrive Starter, 500 GB, is 6 euros a month and WebDAV 5 euros "
       "more; "
       "Business Essential, 1 TB for 17.50 euros, has it included."},
      {"gmx",
       "The cloud storage of a GMX mail account. 4 GB free, 100 GB for 1.99 euros a month, 1 TB for 9.99."},
      {"web-de",
       "The cloud storage of a WEB.DE mail account. 4 GB free, 100 GB for 1.99 euros a month, 1 TB for "
       "9.99."},
      {"koofr",
       "Cloud storage from Slovenia, data in the EU. 10 GB free, 100 GB for 2 euros a month, 1 TB for 10, "
       "paid "
       "yearly."},
      {"pcloud",
       "Cloud storage with data in Luxembourg or in Dallas. Up to 10 GB free, 500 GB for 4.99 euros a "
       "month."},
      {"owncloud", "A classic ownCloud Server of your own or your company's, not Infinite Scale."},
      {"seafile",
       "A Seafile server of your own or your company's. WebDAV works once its admin has switched it on."},
      {"synology", "Your own Synology at home or in the office, through its WebDAV Server package."},
      {"other-webdav",
       "Apache, a NAS or anything else that speaks WebDAV. You fill in the address yourself."},
  };
  auto found = texts.find(slug);
  return found == texts.end() ? std::string() : found->second;
}

std::optional<WebDavMatch> webDavMatchForUrl(std::string_view text) {
  // Services on a fixed host first, then those that ask for a server; presets that are placeholders only
  // would take any address and are never guessed.
  std::vector<const PresetEntry*> order;
  for (bool wantServer : {false, true}) {
    for (const PresetEntry& entry : presetTable()) {
      if (!hasFixedText(entry.preset.url)) continue;
      bool asksServer = std::any_of(entry.preset.fields.begin(), entry.preset.fields.end(),
                                    [](const WebDavField& f) { return f.kind == WebDavFieldKind::server; });
      if (asksServer == wantServer) order.push_back(&entry);
    }
  }
  for (const PresetEntry* entry : order) {
    if (auto values = entry->preset.fieldsFromUrl(text)) return WebDavMatch{entry->slug, std::move(*values)};
  }
  return std::nullopt;
}

// Compares a field's text before and after a change and, if an address seems to have been pasted,
// returns the values read from it. Returns nullopt for ordinary typing and for an address the
// preset doesn't fit.
std::optional<WebDavValues> spreadPastedAddress(const WebDavPreset& preset, std::string_view last,
                                                std::string_view now) {
  // Characters, not bytes: one typed "ü" is two bytes and still no paste.
  auto characters = [](std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: of C3 BC just C3
    // counts.
    return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  // A keystroke adds one character, so growth by two or more together with "://" is taken as a
  // paste. Typing an address by hand thus never triggers this, even after its "://" is complete.
  if (characters(now) < characters(last) + 2 || now.find("://") == std::string_view::npos)
    return std::nullopt;
  auto read = preset.fieldsFromUrl(now);
  if (!read) return std::nullopt;
  WebDavValues given;
  // Leaves out fields the address said nothing about, so the result never holds an empty value
  // that could pass for a given one.
  for (auto& [key, value] : *read)
    if (!value.empty()) given[key] = std::move(value);
  return given;
}

}  // namespace ombrel
