/*
 * Turns ops into JSON and back. Each kind lists its members once, in members(), and the OpKind
 * templates run over that list to write a JSON tree, to append text directly and to decode; the
 * overloads in `detail` settle how each field type is written and read. OpCodec::decode picks the
 * kind by the "t" member and falls back to UnknownOp, which carries the received JSON along
 * unchanged. The tree and the direct text are two writers of one format, so a change to a
 * writeMember overload needs the same change in its appendMember twin.
 */
#include "core_sync/src/oplog/op.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <tuple>
#include <unordered_map>

#include "core_base/src/utf16.h"
#include "core_storage/src/common/store_errors.h"
#include "core_sync/src/db/queries.h"

namespace ombrel::sync {

// The payload is merged in last, so a payload member called "t" or "h" would overwrite the kind or
// the stamp; UnknownOp::payload leaves both out for that reason.
Json Op::toJson() const {
  Json out = Json::object();
  out["t"] = kind();
  out["h"] = hlc.toString();
  Json members = payload();
  for (auto& [name, value] : members.items())
    out[name] = std::move(value);
  return out;
}

std::string Op::jsonText() const {
  return compactJson(toJson());
}

// The empty span tells the caller that the place of the stamp within the text is not known. OpKind
// overrides this with a version that does know it.
StampSpan Op::appendJsonText(std::string& out) const {
  out += jsonText();
  return {};
}

OpPtr Op::stamped(OpPtr&& op, const Hlc& stamp) {
  // A count of 1 means the caller's handle is the sole owner, so nobody else can see the op
  // change. Otherwise a copy gets the stamp and the caller's pointer keeps the old op. `op` must
  // not be null.
  if (op.use_count() != 1) return op->copyWithHlc(stamp);
  // Whoever held it last let go before the count read 1: its reads come before this write.
  std::atomic_thread_fence(std::memory_order_acquire);
  // The pointer is to const, but the ops made here by make_shared are not const objects, so the
  // cast may write to them.
  const_cast<Op&>(*op).restamp(stamp);
  return std::move(op);
}

std::string Op::toString() const {
  return kind() + "@" + hlc.toString();
}

// Gives equal sets of stores one form: {"b", "a", "b"} becomes {"a", "b"}, and an empty list
// becomes none. The sort has to come first, as std::unique removes neighbouring repeats alone.
StoreList normaliseStores(const StoreList& storeIds) {
  if (!storeIds) return std::nullopt;
  std::vector<std::string> ids = *storeIds;
  std::sort(ids.begin(), ids.end(),
            [](const std::string& a, const std::string& b) { return compareUtf16(a, b) < 0; });
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return std::nullopt;
  return ids;
}

namespace detail {

void writeMember(Json& out, const char* name, const std::string& value) {
  out[name] = value;
}
// An absent optional leaves the member out rather than writing null; the other optional overloads
// do the same.
void writeMember(Json& out, const char* name, const std::optional<std::string>& value) {
  if (value) out[name] = *value;
}
void writeMember(Json& out, const char* name, bool value) {
  out[name] = value;
}
void writeMember(Json& out, const char* name, const std::optional<bool>& value) {
  if (value) out[name] = *value;
}
void writeMember(Json& out, const char* name, int64_t value) {
  out[name] = value;
}
void writeMember(Json& out, const char* name, const std::optional<int64_t>& value) {
  if (value) out[name] = *value;
}
// A value that is no object, null included, is written as an empty object, so the member is there
// in every case.
void writeMember(Json& out, const char* name, const Json& value) {
  out[name] = value.is_object() ? value : Json::object();
}
// None and an empty list look alike in the JSON: the member is missing, and it reads back as none.
void writeMember(Json& out, const char* name, const StoreList& value) {
  if (value && !value->empty()) out[name] = *value;
}

namespace {

// Quoted as the JSON library quotes it. Plain printable ASCII, what ids, stamps and Base64 consist of, is
// copied as it is; anything else goes through the library, which escapes it and refuses invalid UTF-8.
bool needsEscaping(std::string_view text) {
  // One pass without an early exit, which the compiler turns into vector code.
  unsigned special = 0;
  // The byte 0x7f counts as plain: JSON demands escapes just for bytes below 0x20, the quote and
  // the backslash.
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    special |= static_cast<unsigned>(byte < 0x20) | static_cast<unsigned>(byte >= 0x80) |
               static_cast<unsigned>(byte == '"') | static_cast<unsigned>(byte == '\\');
  }
  return special != 0;
}

void appendQuoted(std::string& out, std::string_view text) {
  if (needsEscaping(text)) {
    // The library's dump brings its own quotes, so none are added on this path.
    out += Json(std::string(text)).dump();
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// Member names and kinds are the program's own identifiers: nothing in them needs escaping. The comma,
// the quoted name, the colon and `opening` go in one append: the text of an op is built for every op the
// device writes.
void appendName(std::string& out, std::string_view name, std::string_view opening = {}) {
  char text[64];
  // The 4 stands for the comma, two quotes and the colon: "deleted" with the opening "true" takes
  // 7 + 4 + 4 = 15 bytes. Longer names go out piece by piece with the same result.
  if (name.size() + opening.size() + 4 > sizeof text) {
    out += ",\"";
    out += name;
    out += "\":";
    out += opening;
    return;
  }
  text[0] = ',';
  text[1] = '"';
  std::memcpy(text + 2, name.data(), name.size());
  text[name.size() + 2] = '"';
  text[name.size() + 3] = ':';
  // A default opening has a null data pointer, which memcpy must not be given even for zero bytes.
  if (!opening.empty()) std::memcpy(text + name.size() + 4, opening.data(), opening.size());
  out.append(text, name.size() + opening.size() + 4);
}

}  // namespace

// Opens the object with the kind and the stamp and leaves it open for the members. The span
// answered counts from the start of `out`, not of this op, since `out` may already hold other
// texts. An empty span means the stamp went through the quoting path and its place is not
// reported.
StampSpan appendHead(std::string& out, std::string_view kind, const Hlc& stamp) {
  // Digits, dashes and the node: only the node may need escaping.
  const bool plain = stamp.fitsText() && !needsEscaping(stamp.node());
  constexpr std::string_view kOpen = "{\"t\":\"";
  constexpr std::string_view kStamp = "\",\"h\":\"";
  const std::string& node = stamp.node();
  char text[128];
  const size_t head = kOpen.size() + kind.size() + kStamp.size();
  // The 1 is the stamp's closing quote. With a kind of 11 letters and a node of 36, the head is 6
  // + 11 + 7 = 24 bytes and the whole takes 24 + 20 + 36 + 1 = 81, which fits the buffer.
  if (plain && head + Hlc::kFixedSize + node.size() + 1 <= sizeof text) {
    // The whole head in one append: it is written for every op the device writes.
    std::memcpy(text, kOpen.data(), kOpen.size());
    std::memcpy(text + kOpen.size(), kind.data(), kind.size());
    std::memcpy(text + kOpen.size() + kind.size(), kStamp.data(), kStamp.size());
    stamp.writeFixed(text + head);
    std::memcpy(text + head + Hlc::kFixedSize, node.data(), node.size());
    const size_t size = Hlc::kFixedSize + node.size();
    text[head + size] = '"';
    // Taken before the append, while out.size() is still the place where this head will start. The
    // span covers the stamp without its quotes.
    StampSpan span{out.size() + head, size};
    out.append(text, head + size + 1);
    return span;
  }
  out += kOpen;
  out += kind;
  // Without the stamp's opening quote when the library quotes it.
  out += kStamp.substr(0, kStamp.size() - (plain ? 0 : 1));
  // Reached for a stamp outside the fixed widths, which writeFixed() cannot write, or a node that
  // needs escaping, whose text here would differ from the plain stamp text.
  if (!plain) {
    appendQuoted(out, stamp.toString());
    return {};
  }
  // A plain stamp too long for the buffer: the span's size is known once the text has been
  // appended.
  StampSpan span{out.size(), 0};
  stamp.appendTo(out);
  span.size = out.size() - span.at;
  out += '"';
  return span;
}

// Writes the same member as writeMember would, as text with a leading comma. That comma is right
// for every member because appendHead has already written two.
void appendMember(std::string& out, std::string_view name, const std::string& value) {
  if (needsEscaping(value)) {
    appendName(out, name);
    appendQuoted(out, value);
    return;
  }
  char text[128];
  // The 6 covers the comma, the four quotes and the colon: "fileId" with a value of 36 characters
  // takes 6 + 36 + 6 = 48 bytes.
  const size_t size = name.size() + value.size() + 6;
  if (size > sizeof text) {
    appendName(out, name, "\"");
    out += value;
    out += '"';
    return;
  }
  // ,"name":"value" in one append.
  text[0] = ',';
  text[1] = '"';
  std::memcpy(text + 2, name.data(), name.size());
  // Closes the name, adds the colon and opens the value; with the two bytes before the name, the
  // value therefore starts at 5 plus the name's length.
  std::memcpy(text + 2 + name.size(), "\":\"", 3);
  std::memcpy(text + 5 + name.size(), value.data(), value.size());
  text[size - 1] = '"';
  out.append(text, size);
}
void appendMember(std::string& out, std::string_view name, const std::optional<std::string>& value) {
  if (value) appendMember(out, name, *value);
}
void appendMember(std::string& out, std::string_view name, bool value) {
  appendName(out, name, value ? "true" : "false");
}
void appendMember(std::string& out, std::string_view name, const std::optional<bool>& value) {
  if (value) appendMember(out, name, *value);
}
void appendMember(std::string& out, std::string_view name, int64_t value) {
  // The longest int64_t is 20 characters with its sign, so to_chars cannot run out of room and its
  // error code needs no check.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  // The digits travel as the opening, since a number needs nothing after it.
  appendName(out, name, std::string_view(digits, static_cast<size_t>(end - digits)));
}
void appendMember(std::string& out, std::string_view name, const std::optional<int64_t>& value) {
  if (value) appendMember(out, name, *value);
}
void appendMember(std::string& out, std::string_view name, const Json& value) {
  appendName(out, name);
  // The same rule as in writeMember: anything but an object becomes an empty one.
  out += value.is_object() ? value.dump() : "{}";
}
void appendMember(std::string& out, std::string_view name, const StoreList& value) {
  // Leaves the member out for none and for an empty list, as writeMember does.
  if (!value || value->empty()) return;
  appendName(out, name, "[");
  for (size_t i = 0; i < value->size(); ++i) {
    if (i > 0) out += ',';
    appendQuoted(out, (*value)[i]);
  }
  out += ']';
}

namespace {

const Json* find(const Json& in, const char* name) {
  auto it = in.find(name);
  return it == in.end() ? nullptr : &*it;
}

// Any JSON number truncated towards zero; out-of-range and non-finite numbers count as no number.
std::optional<int64_t> truncatedInt(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      auto u = value.get<uint64_t>();
      // An unsigned value above the int64_t maximum would turn negative in the cast, so it counts
      // as no number.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    // 2.9 becomes 2 and -2.9 becomes -2. The bounds lie just inside the int64_t range of about
    // 9.22e18, so the cast below is defined; NaN and the infinities fail the finite test.
    double d = std::trunc(value.get<double>());
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

// Reading does not throw on a missing member or one of the wrong type: here both give an empty
// string. The overloads below follow the same idea, with false, none or an empty object in its
// place.
void readMember(const Json& in, const char* name, std::string& value) {
  const Json* v = find(in, name);
  value = v && v->is_string() ? v->get<std::string>() : std::string();
}
void readMember(const Json& in, const char* name, std::optional<std::string>& value) {
  const Json* v = find(in, name);
  if (v && v->is_string())
    value = v->get<std::string>();
  else
    value.reset();
}
void readMember(const Json& in, const char* name, bool& value) {
  const Json* v = find(in, name);
  value = v && v->is_boolean() && v->get<bool>();
}
void readMember(const Json& in, const char* name, std::optional<bool>& value) {
  const Json* v = find(in, name);
  if (v && v->is_boolean())
    value = v->get<bool>();
  else
    value.reset();
}
void readMember(const Json& in, const char* name, int64_t& value) {
  // The field keeps its default (the kind's decoding default) when the member is no number.
  const Json* v = find(in, name);
  if (!v) return;
  if (auto n = truncatedInt(*v)) value = *n;
}
void readMember(const Json& in, const char* name, std::optional<int64_t>& value) {
  const Json* v = find(in, name);
  value = v ? truncatedInt(*v) : std::nullopt;
}
void readMember(const Json& in, const char* name, Json& value) {
  const Json* v = find(in, name);
  value = v && v->is_object() ? *v : Json::object();
}
// Keeps the non-empty strings and drops the rest: ["b", "", 3, "a", "a"] reads as {"a", "b"}. A
// list with nothing left reads as none, through normaliseStores.
void readMember(const Json& in, const char* name, StoreList& value) {
  value.reset();
  const Json* v = find(in, name);
  if (!v || !v->is_array()) return;
  std::vector<std::string> ids;
  for (const auto& element : *v)
    if (element.is_string() && !element.get<std::string>().empty()) ids.push_back(element.get<std::string>());
  value = normaliseStores(ids);
}

}  // namespace detail

// The stamp must be the one that `raw` holds under "h": toJson() answers `raw` as it is, while the
// clock stamp is read from `hlc`. copyWithHlc and restamp keep the two equal by changing both.
UnknownOp::UnknownOp(Json raw, const Hlc& stamp) : raw_(std::move(raw)) {
  hlc = stamp;
}

// Empty when "t" is missing or is no text; decode lets such an op through as an UnknownOp.
std::string UnknownOp::kind() const {
  auto it = raw_.find("t");
  return it != raw_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json UnknownOp::payload() const {
  Json out = Json::object();
  for (auto& [name, value] : raw_.items())
    if (name != "t" && name != "h") out[name] = value;
  return out;
}

// The JSON is copied whole, so members of a kind unknown here survive the new stamp.
OpPtr UnknownOp::copyWithHlc(const Hlc& stamp) const {
  Json copy = raw_;
  copy["h"] = stamp.toString();
  return std::make_shared<UnknownOp>(std::move(copy), stamp);
}

void UnknownOp::restamp(const Hlc& stamp) {
  raw_["h"] = stamp.toString();
  hlc = stamp;
}

// Answers the JSON itself instead of rebuilding it from kind and payload, so a "t" that is no text
// is also kept.
Json UnknownOp::toJson() const {
  return raw_;
}

// Each kind's members, in format order.
#define OMBREL_OP_MEMBER(Class, name) ::ombrel::sync::detail::member(#name, &Class::name)

// Pairs each JSON name with a pointer to its field. The macro takes the name from the field, so
// renaming a field changes the stored format, and the order here is the order of the text. These
// functions have a deduced return type and must be defined before the OpKind templates are
// instantiated further down.
auto FileAdded::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileAdded, fileId), OMBREL_OP_MEMBER(FileAdded, collectionId),
                         OMBREL_OP_MEMBER(FileAdded, fileKeyByCollectionKey),
                         OMBREL_OP_MEMBER(FileAdded, meta), OMBREL_OP_MEMBER(FileAdded, fileEncVersion),
                         OMBREL_OP_MEMBER(FileAdded, blobEncVersion),
                         OMBREL_OP_MEMBER(FileAdded, originalBytes), OMBREL_OP_MEMBER(FileAdded, thumbSBytes),
                         OMBREL_OP_MEMBER(FileAdded, thumbLBytes));
}

auto FileMetaUpdated::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileMetaUpdated, fileId), OMBREL_OP_MEMBER(FileMetaUpdated, meta));
}

auto FilePrivateUpdated::members() {
  return std::make_tuple(
      OMBREL_OP_MEMBER(FilePrivateUpdated, fileId), OMBREL_OP_MEMBER(FilePrivateUpdated, favorite),
      OMBREL_OP_MEMBER(FilePrivateUpdated, archived), OMBREL_OP_MEMBER(FilePrivateUpdated, hidden));
}

auto FileTrashed::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileTrashed, fileId));
}

auto FileRestored::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileRestored, fileId));
}

auto FileDeleted::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileDeleted, fileId));
}

auto FileAddedToCollection::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileAddedToCollection, fileId),
                         OMBREL_OP_MEMBER(FileAddedToCollection, collectionId),
                         OMBREL_OP_MEMBER(FileAddedToCollection, fileKeyByCollectionKey));
}

auto FileRemovedFromCollection::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileRemovedFromCollection, fileId),
                         OMBREL_OP_MEMBER(FileRemovedFromCollection, collectionId));
}

auto CollectionCreated::members() {
  // Spelled out without the macro because the JSON name "kind" differs from the field's name,
  // collectionKind.
  return std::make_tuple(OMBREL_OP_MEMBER(CollectionCreated, collectionId),
                         detail::member("kind", &CollectionCreated::collectionKind),
                         OMBREL_OP_MEMBER(CollectionCreated, collectionKeyByMasterKey),
                         OMBREL_OP_MEMBER(CollectionCreated, name),
                         OMBREL_OP_MEMBER(CollectionCreated, sourceDeviceId));
}

auto CollectionRenamed::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(CollectionRenamed, collectionId),
                         OMBREL_OP_MEMBER(CollectionRenamed, name));
}

auto CollectionDeleted::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(CollectionDeleted, collectionId));
}

auto CollectionMoved::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(CollectionMoved, collectionId),
                         OMBREL_OP_MEMBER(CollectionMoved, parentId));
}

auto CollectionCoverSet::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(CollectionCoverSet, collectionId),
                         OMBREL_OP_MEMBER(CollectionCoverSet, fileId));
}

auto LibrarySettingUpdated::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(LibrarySettingUpdated, key),
                         OMBREL_OP_MEMBER(LibrarySettingUpdated, value));
}

auto PersonCreated::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(PersonCreated, personId), OMBREL_OP_MEMBER(PersonCreated, name));
}

auto PersonRenamed::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(PersonRenamed, personId), OMBREL_OP_MEMBER(PersonRenamed, name));
}

auto PersonMerged::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(PersonMerged, fromPersonId),
                         OMBREL_OP_MEMBER(PersonMerged, intoPersonId));
}

auto PersonHidden::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(PersonHidden, personId), OMBREL_OP_MEMBER(PersonHidden, hidden));
}

auto PersonCoverSet::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(PersonCoverSet, personId),
                         OMBREL_OP_MEMBER(PersonCoverSet, faceId));
}

auto FaceAssigned::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FaceAssigned, faceId), OMBREL_OP_MEMBER(FaceAssigned, personId));
}

auto FaceUnassigned::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FaceUnassigned, faceId));
}

auto FileStored::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileStored, fileId), OMBREL_OP_MEMBER(FileStored, storeId),
                         OMBREL_OP_MEMBER(FileStored, present));
}

auto CollectionPlacementSet::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(CollectionPlacementSet, collectionId),
                         OMBREL_OP_MEMBER(CollectionPlacementSet, stores));
}

auto FilePlacementSet::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FilePlacementSet, fileId),
                         OMBREL_OP_MEMBER(FilePlacementSet, stores));
}

auto DeletedContentSet::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(DeletedContentSet, fingerprint),
                         OMBREL_OP_MEMBER(DeletedContentSet, deleted));
}

auto FileLeaving::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(FileLeaving, fileId), OMBREL_OP_MEMBER(FileLeaving, storeId),
                         OMBREL_OP_MEMBER(FileLeaving, sinceMs));
}

auto DeviceRevoked::members() {
  return std::make_tuple(OMBREL_OP_MEMBER(DeviceRevoked, deviceId), OMBREL_OP_MEMBER(DeviceRevoked, seenSeq),
                         OMBREL_OP_MEMBER(DeviceRevoked, targetKey),
                         OMBREL_OP_MEMBER(DeviceRevoked, targetSignedFrom),
                         OMBREL_OP_MEMBER(DeviceRevoked, by), OMBREL_OP_MEMBER(DeviceRevoked, batchSeq));
}

#undef OMBREL_OP_MEMBER

template <class D, class Base>
std::string OpKind<D, Base>::kind() const {
  return D::kKind;
}

template <class D, class Base>
Json OpKind<D, Base>::payload() const {
  Json out = Json::object();
  const D& self = static_cast<const D&>(*this);
  // The fold over the comma operator calls the matching writeMember for each field from left to
  // right, so the order of members() is kept.
  std::apply([&](auto... m) { (detail::writeMember(out, m.name, self.*(m.field)), ...); }, D::members());
  return out;
}

template <class D, class Base>
std::string OpKind<D, Base>::jsonText() const {
  std::string out;
  // Room for a text of usual length up front, so that the appends do not keep growing the string;
  // a longer text still works.
  out.reserve(160);
  appendJsonText(out);
  return out;
}

// The head comes first and each member brings its own comma, so just the closing brace is left to
// add, whichever optional members were skipped. `out` is appended to and never cleared, which lets
// a caller gather many ops in one buffer.
template <class D, class Base>
StampSpan OpKind<D, Base>::appendJsonText(std::string& out) const {
  constexpr std::string_view kind = D::kKind;
  StampSpan stamp = detail::appendHead(out, kind, this->hlc);
  const D& self = static_cast<const D&>(*this);
  std::apply(
      [&](auto... m) { (detail::appendMember(out, std::string_view(m.name, m.size), self.*(m.field)), ...); },
      D::members());
  out += '}';
  return stamp;
}

template <class D, class Base>
OpPtr OpKind<D, Base>::copyWithHlc(const Hlc& stamp) const {
  // Copies the concrete type with all its fields, then changes the stamp of the copy alone; the op
  // itself stays as it was.
  auto copy = std::make_shared<D>(static_cast<const D&>(*this));
  copy->hlc = stamp;
  return copy;
}

template <class D, class Base>
std::shared_ptr<D> OpKind<D, Base>::decode(const Json& in, const Hlc& stamp) {
  // Starts from a default-made op because an integer member that is missing or no number keeps the
  // default of its field. Members that members() does not list are ignored, so a known kind does
  // not carry extra ones along the way UnknownOp does.
  auto op = std::make_shared<D>();
  op->hlc = stamp;
  std::apply([&](auto... m) { (detail::readMember(in, m.name, (*op).*(m.field)), ...); }, D::members());
  return op;
}

// The template bodies live in this file alone, so each kind has to be instantiated here for other
// code to link. A new kind needs its members() above, a line here with the same base as its class,
// and an entry in kindTable(); without that entry its ops decode as UnknownOp.
template class OpKind<FileAdded, FileOp>;
template class OpKind<FileMetaUpdated, FileOp>;
template class OpKind<FilePrivateUpdated, FileOp>;
template class OpKind<FileTrashed, FileOp>;
template class OpKind<FileRestored, FileOp>;
template class OpKind<FileDeleted, FileOp>;
template class OpKind<FileAddedToCollection, FileOp>;
template class OpKind<FileRemovedFromCollection, FileOp>;
template class OpKind<CollectionCreated>;
template class OpKind<CollectionRenamed>;
template class OpKind<CollectionDeleted>;
template class OpKind<CollectionMoved>;
template class OpKind<CollectionCoverSet>;
template class OpKind<LibrarySettingUpdated>;
template class OpKind<PersonCreated>;
template class OpKind<PersonRenamed>;
template class OpKind<PersonMerged>;
template class OpKind<PersonHidden>;
template class OpKind<PersonCoverSet>;
template class OpKind<FaceAssigned>;
template class OpKind<FaceUnassigned>;
template class OpKind<FileStored>;
template class OpKind<CollectionPlacementSet>;
template class OpKind<FilePlacementSet>;
template class OpKind<DeletedContentSet>;
template class OpKind<FileLeaving>;
template class OpKind<DeviceRevoked>;

namespace {

using Decoder = std::function<OpPtr(const Json&, const Hlc&)>;

// The pack expands to one table entry per kind, from its "t" text to a function that calls its
// decode. The lambda's return type turns the concrete pointer into an OpPtr, which Decoder asks
// for.
template <class... Kinds>
std::unordered_map<std::string, Decoder> decoders() {
  return {
      {Kinds::kKind, [](const Json& in, const Hlc& stamp) -> OpPtr { return Kinds::decode(in, stamp); }}...};
}

// Built on the first call, which C++ makes thread-safe for a local static, and read-only from then
// on.
const std::unordered_map<std::string, Decoder>& kindTable() {
  static const auto table =
      decoders<FileAdded, FileMetaUpdated, FilePrivateUpdated, FileTrashed, FileRestored, FileDeleted,
               FileAddedToCollection, FileRemovedFromCollection, CollectionCreated, CollectionRenamed,
               CollectionDeleted, CollectionMoved, CollectionCoverSet, LibrarySettingUpdated, PersonCreated,
               PersonRenamed, PersonMerged, PersonHidden, PersonCoverSet, FaceAssigned, FaceUnassigned,
               FileStored, CollectionPlacementSet, FilePlacementSet, DeletedContentSet, FileLeaving,
               DeviceRevoked>();
  return table;
}

}  // namespace

// The stamp is required of every op, known kind or not, and is checked before the kind is looked
// up: a missing or non-text "h" throws here, a malformed one throws from Hlc::parse. A missing "t"
// is no error, just an empty kind.
OpPtr OpCodec::decode(const Json& map) {
  if (!map.is_object()) throw storage::FormatError("op without hlc");
  std::string kind;
  if (auto t = map.find("t"); t != map.end() && t->is_string()) kind = t->get<std::string>();
  auto h = map.find("h");
  if (h == map.end() || !h->is_string()) throw storage::FormatError("op without hlc");
  Hlc stamp = Hlc::parse(h->get<std::string>());
  const auto& table = kindTable();
  if (auto it = table.find(kind); it != table.end()) return it->second(map, stamp);
  // Keeps the whole map, so an op of a kind this table lacks can be written out again with nothing
  // lost.
  return std::make_shared<UnknownOp>(map, stamp);
}

std::string opJsonText(const Op& op) {
  return op.jsonText();
}

// Accepts just the five listed periods: "60" gives 60, while "45", text that does not parse and no
// value at all give 30.
int parseTrashRetentionDays(const std::optional<std::string>& value) {
  auto days = value ? db::parseDecimalInt(*value) : std::nullopt;
  if (days)
    for (int allowed : {7, 14, 30, 60, 90})
      if (*days == allowed) return allowed;
  return 30;
}

}  // namespace ombrel::sync
