/*
 * Converts a link's manifest between JSON text and its structs. Reading runs from parseText, which
 * bounds and scans the text, through parse, which settles the version and turns reading errors
 * into storage::FormatError, to fromJson, which builds the items, the sections and the add block.
 * Writing has two routes: toJson builds a tree, while toText appends straight to one string
 * through the appendText methods. A new member needs its place in the reader and in both writers,
 * with the same order and the same condition.
 */
#include "core_links/src/formats/link_manifest.h"

#include <algorithm>
#include <array>

#include "core_base/src/base64.h"
#include "core_base/src/json_scan.h"
#include "core_base/src/json_text.h"
#include "core_base/src/utf16.h"
#include "core_crypto/src/crypto_failure.h"
#include "core_links/src/formats/json_fields.h"
#include "core_links/src/formats/link_id.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

// A wrapped file key: a 24-byte secretbox nonce and the tag with 32 key bytes.
constexpr size_t kWrappedNonce = 24;
constexpr size_t kWrappedKey = 48;

// Being noreturn, it lets callers use a pointer or iterator right after the check that calls it.
[[noreturn]] void failManifest(const char* text) {
  throw storage::FormatError(text);
}

// The members an item may hold. A manifest of a large link has tens of thousands of items: one pass over
// each item's members finds them all, where a search by name for each would compare every key again.
enum class ItemField : uint8_t {
  id,
  kind,
  k,
  e,
  s,
  l,
  o,
  mime,
  fileName,
  captureMs,
  caption,
  w,
  h,
  dur,
  r,
  ed,
  size,
  sBytes,
  lBytes,
  oBytes,
  up,
  md,
  count
};
// `count` must stay the last enumerator, as its value is the number of fields before it.
constexpr size_t kItemFields = static_cast<size_t>(ItemField::count);
// Listed in the order of ItemField, since the position of a key here is its enumerator's value. A
// key out of place would put one member's value into another field.
constexpr std::array<std::string_view, kItemFields> kItemKeys = {
    "id", "kind", "k",   "e", "s",  "l",    "o",      "mime",   "fileName", "captureMs", "caption",
    "w",  "h",    "dur", "r", "ed", "size", "sBytes", "lBytes", "oBytes",   "up",        "md"};

// Points into the parsed item and owns nothing, so it is valid only while that item lives
// unchanged. A null pointer means the member was absent.
struct ItemMembers {
  std::array<const Json*, kItemFields> found{};
  const Json* operator[](ItemField field) const { return found[static_cast<size_t>(field)]; }
};

// The entry must be an object, or get_ref throws; readItem checks this first. Keys that are not in
// the table are ignored.
ItemMembers itemMembers(const Json& entry) {
  ItemMembers found{};
  for (const auto& [key, value] : entry.get_ref<const Json::object_t&>()) {
    for (size_t field = 0; field < kItemFields; ++field) {
      if (kItemKeys[field] == key) {
        found.found[field] = &value;
        break;
      }
    }
  }
  return found;
}

// A name of the wrong shape reads as an absent copy instead of failing the manifest.
std::optional<std::string> copyName(const Json* value) {
  if (value == nullptr || !isLinkId(*value)) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> textOf(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Fractions are accepted and cut toward zero, so 12.7 reads as 12. Text and other types read as
// absent.
std::optional<int64_t> int64Of(const Json* value) {
  if (value == nullptr || !isFiniteNumber(*value)) return std::nullopt;
  return truncatedInt64(*value);
}

int64_t numberOr0(const Json* value) {
  return int64Of(value).value_or(0);
}

// An item needs an id and a well-formed wrapped key; lacking either fails the whole manifest. The
// other members fall back to a default or to absent, so a damaged caption or edit does not cost
// the item.
LinkItem readItem(const Json& entry) {
  if (!entry.is_object()) failManifest("link item");
  const ItemMembers member = itemMembers(entry);
  const Json* id = member[ItemField::id];
  if (id == nullptr || !id->is_string()) failManifest("link item");
  const Json* k = member[ItemField::k];
  if (k == nullptr || !k->is_object()) failManifest("link item");
  LinkItem item;
  item.id = id->get<std::string>();
  item.kind = textOf(member[ItemField::kind]).value_or("image");
  try {
    item.k = crypto::Wrapped::fromJson(*k);
  } catch (const crypto::CryptoFailure&) {
    failManifest("manifest item key");
  }
  // Decoding alone does not settle the lengths, so a key that decodes to other sizes is refused
  // here.
  if (item.k.n.size() != kWrappedNonce || item.k.c.size() != kWrappedKey) failManifest("manifest item key");
  // An item without a numeric "e" is read as 2.
  item.e = member[ItemField::e] != nullptr && isFiniteNumber(*member[ItemField::e])
               ? truncatedInt(*member[ItemField::e])
               : 2;
  item.s = copyName(member[ItemField::s]);
  item.l = copyName(member[ItemField::l]);
  item.o = copyName(member[ItemField::o]);
  item.mime = textOf(member[ItemField::mime]);
  item.fileName = textOf(member[ItemField::fileName]);
  item.captureMs = int64Of(member[ItemField::captureMs]);
  item.caption = textOf(member[ItemField::caption]);
  item.w = int64Of(member[ItemField::w]);
  item.h = int64Of(member[ItemField::h]);
  item.dur = int64Of(member[ItemField::dur]);
  // Keeps the lowest two bits, which folds any integer into 0 to 3: 5 becomes 1 and -1 becomes 3.
  item.r = static_cast<int>(int64Of(member[ItemField::r]).value_or(0) & 3);
  if (member[ItemField::ed] != nullptr) item.ed = LinkEdit::fromJson(*member[ItemField::ed]);
  item.size = numberOr0(member[ItemField::size]);
  item.sBytes = numberOr0(member[ItemField::sBytes]);
  item.lBytes = numberOr0(member[ItemField::lBytes]);
  item.oBytes = numberOr0(member[ItemField::oBytes]);
  if (member[ItemField::up] != nullptr) item.up = linkIdList(*member[ItemField::up]);
  if (member[ItemField::md] != nullptr) item.md = LinkDetails::fromJson(*member[ItemField::md]);
  return item;
}

// Writes an object's members in order: each key opens with a comma but the first.
class Members {
 public:
  // The object is open for the lifetime of this writer, and the destructor adds the closing brace.
  // The scope of a Members variable thus decides where its object ends, and a copy would close it
  // twice, hence the deleted copy operations.
  explicit Members(std::string& out) : out_(out) { out_ += '{'; }
  ~Members() { out_ += '}'; }
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  // Writes the name unescaped, so it suits only literals that need no escaping. The caller must
  // append exactly one value to the returned string before asking for the next key.
  std::string& key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
    return out_;
  }
  // A name from outside, escaped.
  std::string& anyKey(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    appendJsonText(out_, name);
    out_ += ':';
    return out_;
  }
  void text(std::string_view name, std::string_view value) { appendJsonText(key(name), value); }
  void maybeText(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }
  void number(std::string_view name, int64_t value) { appendJsonNumber(key(name), value); }
  void maybeNumber(std::string_view name, const std::optional<int64_t>& value) {
    if (value) number(name, *value);
  }
  void flag(std::string_view name, bool value) { appendJsonBool(key(name), value); }

 private:
  // A reference to the caller's string, shared by nested writers. Only the innermost open one may
  // write, or the members of two objects would mix.
  std::string& out_;
  bool first_ = true;
};

// `[a,b,…]`, each element written by `write`.
template <class List, class Write>
void appendList(std::string& out, const List& list, Write write) {
  out += '[';
  bool first = true;
  for (const auto& element : list) {
    if (!first) out += ',';
    first = false;
    write(out, element);
  }
  out += ']';
}

// Base64 uses no character that JSON escapes, so the bytes can be encoded straight into the
// output.
void appendBase64Text(std::string& out, ByteView bytes) {
  out += '"';
  appendBase64(out, bytes);
  out += '"';
}

}  // namespace

Json ManifestSection::toJson() const {
  Json json = Json::object();
  if (title) json["title"] = *title;
  json["items"] = items;
  return json;
}

void ManifestSection::appendText(std::string& out) const {
  Members json(out);
  json.maybeText("title", title);
  appendList(json.key("items"), items,
             [](std::string& to, int index) { appendJsonNumber(to, int64_t{index}); });
}

// Every part but "waiting" and "auto" is required, and a block lacking one reads as no block at
// all. LinkManifest::fromJson then keeps the manifest and merely leaves its add block empty.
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
    // One form field that is not text discards the whole block, so a form is never kept with a
    // field missing.
    if (!it->is_string()) return std::nullopt;
    add.fields.emplace_back(it.key(), it->get<std::string>());
  }
  add.pk = std::move(*pk);
  add.prefix = std::move(*prefix);
  add.maxBytes = *maxBytes;
  add.untilMs = *untilMs;
  auto waiting = integerField(value, "waiting");
  // Limited to 1073741824 before the cast, since a larger count such as 5000000000 would not fit
  // an int. Absent, zero and negative counts become 0, which the writers leave out.
  add.waiting = waiting && *waiting >= 1 ? static_cast<int>(std::min<int64_t>(*waiting, 1 << 30)) : 0;
  add.autoAdd = isTrue(value, "auto");
  return add;
}

Json ManifestAdd::toJson() const {
  Json json = Json::object();
  json["pk"] = pk;
  json["prefix"] = prefix;
  // Assigning by name means that a repeated field ends up once, with its last value.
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

void ManifestAdd::appendText(std::string& out) const {
  Members json(out);
  json.text("pk", pk);
  json.text("prefix", prefix);
  {
    // A repeated field name keeps its first place and its last value, as the tree's object does.
    Json form = Json::object();
    // Each name is compared with those before it, and the search stops at the first match. For the
    // names a, b, a the third matches the first, and the fields go through a tree; without repeats
    // they are written directly.
    bool repeated = false;
    for (size_t i = 0; i < fields.size() && !repeated; ++i)
      for (size_t j = 0; j < i && !repeated; ++j)
        repeated = fields[i].first == fields[j].first;
    if (repeated) {
      for (const auto& [name, value] : fields)
        form[name] = value;
      json.key("fields") += form.dump();
    } else {
      // This writer must end with the else branch: its destructor closes the "fields" object
      // before "maxBytes" is added to the outer one.
      Members form(json.key("fields"));
      for (const auto& [name, value] : fields)
        appendJsonText(form.anyKey(name), value);
    }
  }
  json.number("maxBytes", maxBytes);
  json.number("untilMs", untilMs);
  if (waiting > 0) json.number("waiting", waiting);
  if (autoAdd) json.flag("auto", true);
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
  // An edit set in code can still be neutral, unlike one from LinkEdit::fromJson; the second test
  // keeps an empty "ed" object out.
  if (ed && !ed->isNone()) json["ed"] = ed->toJson();
  json["size"] = size;
  json["sBytes"] = sBytes;
  json["lBytes"] = lBytes;
  // Written only beside "o", while the other sizes appear even when 0. A size read without its
  // copy name is therefore dropped on the next write.
  if (o) json["oBytes"] = oBytes;
  if (!up.empty()) json["up"] = linkIdListJson(up);
  if (md) json["md"] = md->toJson();
  return json;
}

// Mirrors toJson member by member; a change to one must be made in the other, or the two forms of
// the same item differ.
void LinkItem::appendText(std::string& out) const {
  Members json(out);
  json.text("id", id);
  json.text("kind", kind);
  {
    // The inner block closes the "k" object before "e" is written to the item.
    Members key(json.key("k"));
    appendBase64Text(key.key("n"), k.n);
    appendBase64Text(key.key("c"), k.c);
  }
  json.number("e", e);
  json.maybeText("s", s);
  json.maybeText("l", l);
  json.maybeText("o", o);
  json.maybeText("mime", mime);
  json.maybeText("fileName", fileName);
  json.maybeNumber("captureMs", captureMs);
  json.maybeText("caption", caption);
  json.maybeNumber("w", w);
  json.maybeNumber("h", h);
  json.maybeNumber("dur", dur);
  if (r != 0) json.number("r", r);
  if (ed && !ed->isNone()) ed->appendText(json.key("ed"));
  json.number("size", size);
  json.number("sBytes", sBytes);
  json.number("lBytes", lBytes);
  if (o) json.number("oBytes", oBytes);
  if (!up.empty())
    appendList(json.key("up"), up, [](std::string& to, const std::string& id) { appendJsonText(to, id); });
  if (md) md->appendText(json.key("md"));
}

// Accepts an integer version of 1 or lower and tells two failures apart: a missing or non-integer
// version is a format error, a higher one is UnsupportedManifest.
LinkManifest LinkManifest::parse(const Json& map) {
  auto v = map.is_object() ? map.find("v") : map.end();
  if (!map.is_object() || v == map.end() || !v->is_number_integer()) failManifest("manifest version");
  // Decided before any list is read, so a newer layout is reported as unsupported and not as a
  // malformed field.
  if (truncatedInt64(*v) > 1) throw UnsupportedManifest();
  // Callers see one kind of error for bad content: failures of the key decoder and of the JSON
  // library are turned into FormatError here.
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
  // The scanner reads what the library's parser reads, at a fraction of its cost, and stops at the nesting
  // bound before it builds anything that deep. It takes the text as UTF-8, so that is checked first.
  if (text.size() > kMaxManifestBytes || !isValidUtf8(text)) failManifest("manifest field");
  Json json;
  // Builds the tree into `json` as the scanner feeds it events, and reports errors through return
  // values instead of throwing. It comes from the library's detail namespace, which has no stable
  // interface, so a library update can break this line.
  nlohmann::detail::json_sax_dom_parser<Json> tree(json, /*allow_exceptions=*/false);
  JsonScanner scanner(text, tree, kMaxManifestDepth);
  if (!scanner.scan()) failManifest("manifest field");
  return parse(json);
}

LinkManifest LinkManifest::fromJson(const Json& map) {
  auto sections = map.find("sections");
  auto items = map.find("items");
  // Both lists must be present even when they are empty.
  if (sections == map.end() || !sections->is_array() || items == map.end() || !items->is_array())
    failManifest("manifest lists");
  LinkManifest manifest;
  manifest.title = stringField(map, "title").value_or("");
  manifest.createdMs = int64Field(map, "createdMs").value_or(0);
  manifest.expiresMs = int64Field(map, "expiresMs");
  manifest.originals = isTrue(map, "originals");
  // Each entry yields exactly one item or fails the manifest. Skipping a bad one would shift the
  // later items, and the sections refer to them by position.
  manifest.items.reserve(items->size());
  for (const auto& entry : *items)
    manifest.items.push_back(readItem(entry));
  // Taken once all items are read, because section entries are checked against it: with 3 items
  // the positions 0 to 2 are kept, while -1, 3 and non-integers are left out.
  const auto count = static_cast<int64_t>(manifest.items.size());
  for (const auto& entry : *sections) {
    // Unlike an item, a malformed section can be skipped, since nothing here refers to sections by
    // position.
    if (!entry.is_object()) continue;
    ManifestSection section;
    section.title = stringField(entry, "title");
    if (auto list = entry.find("items"); list != entry.end() && list->is_array())
      for (const auto& index : *list)
        if (index.is_number_integer() && truncatedInt64(index) >= 0 && truncatedInt64(index) < count)
          section.items.push_back(static_cast<int>(truncatedInt64(index)));
    // Added even when no position survived, so an empty section keeps its title and place.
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
  // Absence is kept by leaving the member out; writing 0 instead would read back as an expiry time
  // of 0.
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

// Gives the text of the manifest without building a tree, with the members in toJson's order.
std::string LinkManifest::toText() const {
  std::string out;
  // About 400 bytes an item; one reservation spares the copies of a growing string.
  out.reserve(256 + items.size() * 448);
  {
    // The writer lives in its own block so that the final brace is in `out` before the return; a
    // destructor running after the return value was made could add it too late.
    Members json(out);
    json.number("v", 1);
    json.text("title", title);
    json.number("createdMs", createdMs);
    json.maybeNumber("expiresMs", expiresMs);
    json.flag("originals", originals);
    appendList(json.key("sections"), sections,
               [](std::string& to, const ManifestSection& section) { section.appendText(to); });
    appendList(json.key("items"), items, [](std::string& to, const LinkItem& item) { item.appendText(to); });
    if (add) add->appendText(json.key("add"));
    if (details) json.flag("details", true);
    json.maybeText("hlc", hlc);
  }
  return out;
}

}  // namespace ombrel::links
