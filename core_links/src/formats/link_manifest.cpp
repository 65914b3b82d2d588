#include "core_links/src/formats/link_manifest.h"

#include <algorithm>

#include "core_base/src/json_depth.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_links/src/formats/json_fields.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

// A wrapped file key: a 24-byte secretbox nonce and the tag with 32 key bytes.
constexpr size_t kWrappedNonce = 24;
constexpr size_t kWrappedKey = 48;

[[noreturn]] void failManifest(const char* text) {
  throw storage::FormatError(text);
}

std::optional<std::string> copyName(const Json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || !isLinkId(*it)) return std::nullopt;
  return it->get<std::string>();
}

int64_t numberOr0(const Json& item, const char* key) {
  return int64Field(item, key).value_or(0);
}

LinkItem readItem(const Json& entry) {
  if (!entry.is_object()) failManifest("link item");
  auto id = entry.find("id");
  if (id == entry.end() || !id->is_string()) failManifest("link item");
  auto k = entry.find("k");
  if (k == entry.end() || !k->is_object()) failManifest("link item");
  LinkItem item;
  item.id = id->get<std::string>();
  item.kind = stringField(entry, "kind").value_or("image");
  try {
    item.k = crypto::Wrapped::fromJson(*k);
  } catch (const crypto::CryptoFailure&) {
    failManifest("manifest item key");
  }
  if (item.k.n.size() != kWrappedNonce || item.k.c.size() != kWrappedKey) failManifest("manifest item key");
  item.e = entry.contains("e") && isFiniteNumber(entry.at("e")) ? truncatedInt(entry.at("e")) : 2;
  item.s = copyName(entry, "s");
  item.l = copyName(entry, "l");
  item.o = copyName(entry, "o");
  item.mime = stringField(entry, "mime");
  item.fileName = stringField(entry, "fileName");
  item.captureMs = int64Field(entry, "captureMs");
  item.caption = stringField(entry, "caption");
  item.w = int64Field(entry, "w");
  item.h = int64Field(entry, "h");
  item.dur = int64Field(entry, "dur");
  item.r = static_cast<int>(int64Field(entry, "r").value_or(0) & 3);
  if (auto ed = entry.find("ed"); ed != entry.end()) item.ed = LinkEdit::fromJson(*ed);
  item.size = numberOr0(entry, "size");
  item.sBytes = numberOr0(entry, "sBytes");
  item.lBytes = numberOr0(entry, "lBytes");
  item.oBytes = numberOr0(entry, "oBytes");
  if (auto up = entry.find("up"); up != entry.end()) item.up = linkIdList(*up);
  if (auto md = entry.find("md"); md != entry.end()) item.md = LinkDetails::fromJson(*md);
  return item;
}

}  // namespace

Json ManifestSection::toJson() const {
  Json json = Json::object();
  if (title) json["title"] = *title;
  json["items"] = items;
  return json;
}

std::optional<ManifestAdd> ManifestAdd::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto pk = stringField(value, "pk");
  auto prefix = stringField(value, "prefix");
  auto fields = value.find("fields");
  auto maxBytes = integerField(value, "maxBytes");
  auto untilMs = integerField(value, "untilMs");
  if (!pk || !prefix || fields == value.end() || !fields->is_object() || !maxBytes || !untilMs)
    return std::nullopt;
  ManifestAdd add;
  for (auto it = fields->begin(); it != fields->end(); ++it) {
    if (!it->is_string()) return std::nullopt;
    add.fields.emplace_back(it.key(), it->get<std::string>());
  }
  add.pk = std::move(*pk);
  add.prefix = std::move(*prefix);
  add.maxBytes = *maxBytes;
  add.untilMs = *untilMs;
  auto waiting = integerField(value, "waiting");
  add.waiting = waiting && *waiting >= 1 ? static_cast<int>(std::min<int64_t>(*waiting, 1 << 30)) : 0;
  add.autoAdd = isTrue(value, "auto");
  return add;
}

Json ManifestAdd::toJson() const {
  Json json = Json::object();
  json["pk"] = pk;
  json["prefix"] = prefix;
  Json form = Json::object();
  for (const auto& [name, value] : fields)
    form[name] = value;
  json["fields"] = std::move(form);
  json["maxBytes"] = maxBytes;
  json["untilMs"] = untilMs;
  if (waiting > 0) json["waiting"] = waiting;
  if (autoAdd) json["auto"] = true;
  return json;
}

Json LinkItem::toJson() const {
  Json json = Json::object();
  json["id"] = id;
  json["kind"] = kind;
  json["k"] = k.toJson();
  json["e"] = e;
  if (s) json["s"] = *s;
  if (l) json["l"] = *l;
  if (o) json["o"] = *o;
  if (mime) json["mime"] = *mime;
  if (fileName) json["fileName"] = *fileName;
  if (captureMs) json["captureMs"] = *captureMs;
  if (caption) json["caption"] = *caption;
  if (w) json["w"] = *w;
  if (h) json["h"] = *h;
  if (dur) json["dur"] = *dur;
  if (r != 0) json["r"] = r;
  if (ed && !ed->isNone()) json["ed"] = ed->toJson();
  json["size"] = size;
  json["sBytes"] = sBytes;
  json["lBytes"] = lBytes;
  if (o) json["oBytes"] = oBytes;
  if (!up.empty()) json["up"] = linkIdListJson(up);
  if (md) json["md"] = md->toJson();
  return json;
}

LinkManifest LinkManifest::parse(const Json& map) {
  auto v = map.is_object() ? map.find("v") : map.end();
  if (!map.is_object() || v == map.end() || !v->is_number_integer()) failManifest("manifest version");
  if (truncatedInt64(*v) > 1) throw UnsupportedManifest();
  try {
    return fromJson(map);
  } catch (const crypto::CryptoFailure&) {
    failManifest("manifest item key");
  } catch (const Json::exception&) {
    failManifest("manifest field");
  } catch (const std::invalid_argument&) {
    failManifest("manifest field");
  }
}

LinkManifest LinkManifest::parseText(std::string_view text) {
  // Size and nesting are checked on the text before any tree is built; the plain parser is then several
  // times faster than one that asks a callback about each value.
  if (text.size() > kMaxManifestBytes || jsonNestsDeeperThan(text, kMaxManifestDepth))
    failManifest("manifest field");
  auto json = parseJson(text);
  if (!json) failManifest("manifest field");
  return parse(*json);
}

LinkManifest LinkManifest::fromJson(const Json& map) {
  auto sections = map.find("sections");
  auto items = map.find("items");
  if (sections == map.end() || !sections->is_array() || items == map.end() || !items->is_array())
    failManifest("manifest lists");
  LinkManifest manifest;
  manifest.title = stringField(map, "title").value_or("");
  manifest.createdMs = int64Field(map, "createdMs").value_or(0);
  manifest.expiresMs = int64Field(map, "expiresMs");
  manifest.originals = isTrue(map, "originals");
  manifest.items.reserve(items->size());
  for (const auto& entry : *items)
    manifest.items.push_back(readItem(entry));
  const auto count = static_cast<int64_t>(manifest.items.size());
  for (const auto& entry : *sections) {
    if (!entry.is_object()) continue;
    ManifestSection section;
    section.title = stringField(entry, "title");
    if (auto list = entry.find("items"); list != entry.end() && list->is_array())
      for (const auto& index : *list)
        if (index.is_number_integer() && truncatedInt64(index) >= 0 && truncatedInt64(index) < count)
          section.items.push_back(static_cast<int>(truncatedInt64(index)));
    manifest.sections.push_back(std::move(section));
  }
  if (auto add = map.find("add"); add != map.end()) manifest.add = ManifestAdd::fromJson(*add);
  manifest.details = isTrue(map, "details");
  manifest.hlc = stringField(map, "hlc");
  return manifest;
}

Json LinkManifest::toJson() const {
  Json json = Json::object();
  json["v"] = 1;
  json["title"] = title;
  json["createdMs"] = createdMs;
  if (expiresMs) json["expiresMs"] = *expiresMs;
  json["originals"] = originals;
  Json sectionList = Json::array();
  for (const auto& section : sections)
    sectionList.push_back(section.toJson());
  json["sections"] = std::move(sectionList);
  Json itemList = Json::array();
  for (const auto& item : items)
    itemList.push_back(item.toJson());
  json["items"] = std::move(itemList);
  if (add) json["add"] = add->toJson();
  if (details) json["details"] = true;
  if (hlc) json["hlc"] = *hlc;
  return json;
}

}  // namespace ombrel::links
