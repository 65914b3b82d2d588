/*
 * Turns S3's XML answers into plain structs and builds the XML bodies of three requests. Each
 * reader parses the body into a document of its own, checks the root name where a wrong document
 * could be mistaken for an answer, and copies the wanted child texts out, so no state outlives a
 * call. The three listing readers throw on a body they cannot use, because an empty page would
 * look like an empty listing. The other readers give none, unknown or an empty list instead. The
 * builders escape the text they are handed and leave its order alone.
 */
#include "core_storage/src/s3/s3_xml.h"

#include "core_base/src/markup_escape.h"
#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/xml_text.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "core_base/src/utf16.h"
#include "core_storage/src/common/http_time.h"

namespace ombrel::storage {

namespace {

// The caller owns the document because pugixml nodes are mere handles into it: every node taken
// from it is dead once the document goes out of scope. That is why the readers return copied
// strings, not nodes.
bool parse(pugi::xml_document& doc, ByteView body) {
  if (body.empty()) return false;
  // pugixml does not reject broken UTF-8 by itself, so it is checked first. Otherwise broken bytes
  // could travel on inside keys and tags.
  if (!isValidUtf8(ombrel::toString(body))) return false;
  auto result = doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  return result && doc.document_element();
}

// All text inside an element, joined.
std::optional<std::string> optionalXmlText(const pugi::xml_node& node) {
  // Keeps a missing element apart from an empty one, a difference that versioningFromXml and
  // readDeleteErrors handle explicitly.
  if (!node) return std::nullopt;
  return xmlText(node);
}

std::optional<std::string> childText(const pugi::xml_node& node, std::string_view name) {
  return optionalXmlText(xmlChild(node, name));
}

// A missing element and a text that is no number both come back as none, so the caller decides:
// readListPage falls back to 0, readPartsPage skips the part.
std::optional<int64_t> integer(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return decimalDigits(trimSpace(*value));
}

bool rootIs(const pugi::xml_document& doc, std::string_view name) {
  return xmlLocalName(doc.document_element().name()) == name;
}

}  // namespace

bool isXml(ByteView body) {
  pugi::xml_document doc;
  return parse(doc, body);
}

namespace {

// Retention answers are a few levels deep; anything deeper is not one.
constexpr int kRetentionDepth = 16;
// A hundred years: longer default periods are not believed.
constexpr int64_t kLongestRetentionDays = 36'500;

// Walks with its own stack, so deep nesting costs heap and not call stack. The root counts as
// depth 1: a limit of 16 admits the root and 15 levels of elements below it. Text and comments do
// not count as levels.
bool shallow(const pugi::xml_node& root, int limit) {
  std::vector<std::pair<pugi::xml_node, int>> stack{{root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > limit) return false;
    for (auto child : node.children())
      if (child.type() == pugi::node_element) stack.emplace_back(child, depth + 1);
  }
  return true;
}

// Finds the first match in document order, not looking at the root itself. Children are pushed
// last to first so that the first child is popped first. With children a (holding b) and c, the
// order of visits is a, b, c.
pugi::xml_node firstBelow(const pugi::xml_node& root, std::string_view name) {
  std::vector<pugi::xml_node> stack;
  for (auto c = root.last_child(); c; c = c.previous_sibling())
    stack.push_back(c);
  while (!stack.empty()) {
    auto node = stack.back();
    stack.pop_back();
    if (node.type() != pugi::node_element) continue;
    if (xmlLocalName(node.name()) == name) return node;
    for (auto c = node.last_child(); c; c = c.previous_sibling())
      stack.push_back(c);
  }
  // A default node is null and tests as false, which is what lockFromXml checks for.
  return {};
}

}  // namespace

BucketVersioning versioningFromXml(ByteView body) {
  pugi::xml_document doc;
  if (!parse(doc, body) || !rootIs(doc, "VersioningConfiguration")) return BucketVersioning::unknown;
  auto root = doc.document_element();
  if (!shallow(root, kRetentionDepth)) return BucketVersioning::unknown;
  auto status = childText(root, "Status");
  // S3 leaves Status out for a bucket whose versioning was never set, so its absence is an answer
  // and not an error. A Status with some other text is unknown, and the comparison is
  // case-sensitive.
  if (!status) return BucketVersioning::never;
  auto text = trimSpace(*status);
  if (text.empty()) return BucketVersioning::never;
  if (text == "Enabled") return BucketVersioning::enabled;
  if (text == "Suspended") return BucketVersioning::suspended;
  return BucketVersioning::unknown;
}

BucketLockAnswer lockFromXml(ByteView body) {
  pugi::xml_document doc;
  if (!parse(doc, body) || !rootIs(doc, "ObjectLockConfiguration")) return {};
  auto root = doc.document_element();
  if (!shallow(root, kRetentionDepth)) return {};
  auto enabled = childText(root, "ObjectLockEnabled");
  // Once the root name fits, a missing or different ObjectLockEnabled means off. Unknown is kept
  // for documents that could not be read as an answer.
  if (!enabled || trimSpace(*enabled) != "Enabled") return {BucketLock::off, std::nullopt, std::nullopt};
  // Searched at any depth, because S3 nests DefaultRetention inside a Rule element and not
  // directly below the root.
  auto retention = firstBelow(root, "DefaultRetention");
  if (!retention) return {BucketLock::on, std::nullopt, std::nullopt};
  BucketLockAnswer answer{BucketLock::on, std::nullopt, std::nullopt};
  if (auto mode = childText(retention, "Mode")) {
    std::string upper(trimSpace(*mode));
    for (auto& ch : upper)
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Another mode text leaves the mode unset while the lock still counts as on.
    if (upper == "GOVERNANCE") answer.mode = BucketLockMode::governance;
    if (upper == "COMPLIANCE") answer.mode = BucketLockMode::compliance;
  }
  // A whole number that is negative or implausibly long makes the answer unknown; text that is no whole
  // number counts as absent.
  enum class Period { absent, bad, good };
  // Writes days only when it returns good, so the caller can pass the same variable for Days and
  // then for Years.
  auto period = [](const std::optional<std::string>& text, int64_t unit, int64_t& days) {
    if (!text) return Period::absent;
    auto digits = trimSpace(*text);
    // The sign is split off so that "-5" is seen as a whole number and ends as bad. "+5", "1.5"
    // and a lone "-" are no whole numbers here and end as absent.
    bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      return Period::absent;
    auto value = decimalDigits(digits);
    // Dividing the limit, not multiplying the value, keeps huge numbers from overflowing. For
    // years the bound is 36500 / 365 = 100: 100 years give 36500 days, 101 are bad. Digits that
    // decimalDigits cannot turn into a value are bad too.
    if (negative || !value || *value > kLongestRetentionDays / unit) return Period::bad;
    days = *value * unit;
    return Period::good;
  };
  int64_t days = 0;
  auto fromDays = period(childText(retention, "Days"), 1, days);
  if (fromDays == Period::bad) return {};
  // Years are read only when Days is absent. A bad Days makes the whole answer unknown even beside
  // a good Years.
  if (fromDays == Period::absent) {
    auto fromYears = period(childText(retention, "Years"), 365, days);
    if (fromYears == Period::bad) return {};
    if (fromYears == Period::absent) return answer;
  }
  answer.days = days;
  return answer;
}

std::optional<S3ErrorBody> readS3Error(ByteView body) {
  pugi::xml_document doc;
  if (!parse(doc, body) || !rootIs(doc, "Error")) return std::nullopt;
  auto root = doc.document_element();
  S3ErrorBody error;
  error.code = childText(root, "Code");
  if (auto message = childText(root, "Message")) {
    std::string m(trimSpace(*message));
    // The limit counts UTF-16 units, not bytes, and applies after trimming, so surrounding white
    // space does not use it up.
    if (utf16Length(m) > 200) m = utf16Prefix(m, 200);
    error.message = m;
  }
  if (auto serverTime = childText(root, "ServerTime")) error.serverTime = trimSpace(*serverTime);
  return error;
}

ListPage readListPage(ByteView body, const std::string& prefix) {
  pugi::xml_document doc;
  if (!parse(doc, body)) throw StoreException("list response was not XML");
  if (!rootIs(doc, "ListBucketResult")) throw StoreException("list response was not a listing");
  auto root = doc.document_element();
  ListPage page;
  for (auto node : root.children()) {
    if (node.type() != pugi::node_element) continue;
    auto name = xmlLocalName(node.name());
    if (name == "Contents") {
      auto key = childText(node, "Key");
      if (!key) continue;
      ObjectInfo info;
      info.key = *key;
      // A missing or unreadable size becomes 0 and the entry stays in the page. An entry without a
      // key is dropped above.
      info.size = integer(childText(node, "Size")).value_or(0);
      info.etag = childText(node, "ETag");
      if (auto modified = childText(node, "LastModified")) info.modifiedMs = parseIso8601(*modified);
      page.objects.push_back(std::move(info));
    } else if (name == "CommonPrefixes") {
      if (auto p = childText(node, "Prefix")) page.commonPrefixes.push_back(*p);
    }
  }
  // Checked before the cursor is worked out: one name outside the asked prefix rejects the whole
  // page, so callers never act on a foreign key. An empty prefix admits every name.
  for (const auto& o : page.objects) {
    if (!o.key.starts_with(prefix)) throw StoreException("listing outside its prefix");
  }
  for (const auto& p : page.commonPrefixes) {
    if (!p.starts_with(prefix)) throw StoreException("listing outside its prefix");
  }
  page.truncated = trimSpace(childText(root, "IsTruncated").value_or("")) == "true";
  if (page.truncated) {
    std::optional<std::string> next;
    // The next page starts after the later of the last object and the last common prefix. This
    // relies on the server sending both in key order.
    if (!page.objects.empty()) next = page.objects.back().key;
    if (!page.commonPrefixes.empty() && (!next || compareObjectKeys(page.commonPrefixes.back(), *next) > 0)) {
      // These four bytes are U+10FFFF in UTF-8, the highest code point. After "c/" they give a
      // start that sorts behind the ordinary names below "c/", so the next page does not report
      // that prefix again. With last object "b.txt" and last prefix "c/" the prefix wins; with
      // last object "d" the cursor is plain "d".
      next = page.commonPrefixes.back() + "\xF4\x8F\xBF\xBF";
    }
    // Stays none when a truncated page held neither objects nor prefixes.
    page.nextStartAfter = next;
  }
  return page;
}

PartsPage readPartsPage(ByteView body) {
  pugi::xml_document doc;
  if (!parse(doc, body) || !rootIs(doc, "ListPartsResult"))
    throw StoreException("part listing was not a listing");
  auto root = doc.document_element();
  PartsPage page;
  for (auto node : root.children()) {
    if (node.type() != pugi::node_element || xmlLocalName(node.name()) != "Part") continue;
    auto number = integer(childText(node, "PartNumber"));
    auto size = integer(childText(node, "Size"));
    auto etag = childText(node, "ETag");
    // A part without number, size or tag is skipped, not guessed. The upper bound also keeps the
    // number within int for the cast below.
    if (!number || !size || !etag || *number > 100'000) continue;
    page.parts.push_back({static_cast<int>(*number), *size, *etag});
  }
  page.truncated = trimSpace(childText(root, "IsTruncated").value_or("")) == "true";
  if (auto marker = childText(root, "NextPartNumberMarker"); marker && !trimSpace(*marker).empty()) {
    page.nextMarker = trimSpace(*marker);
  }
  return page;
}

UploadsPage readUploadsPage(ByteView body, const std::string& prefix) {
  pugi::xml_document doc;
  if (!parse(doc, body) || !rootIs(doc, "ListMultipartUploadsResult")) {
    throw StoreException("multipart listing was not a listing");
  }
  auto root = doc.document_element();
  UploadsPage page;
  for (auto node : root.children()) {
    if (node.type() != pugi::node_element || xmlLocalName(node.name()) != "Upload") continue;
    auto key = childText(node, "Key");
    auto id = childText(node, "UploadId");
    if (!key || !id) continue;
    if (!key->starts_with(prefix)) throw StoreException("multipart listing outside its prefix");
    std::optional<int64_t> initiated;
    if (auto at = childText(node, "Initiated")) initiated = parseIso8601(*at);
    page.uploads.push_back({*key, *id, initiated});
  }
  page.truncated = trimSpace(childText(root, "IsTruncated").value_or("")) == "true";
  // Key and upload markers are taken untrimmed, unlike the part marker, since spaces can belong to
  // a key and the marker has to go back unchanged.
  if (auto marker = childText(root, "NextKeyMarker"); marker && !marker->empty())
    page.nextKeyMarker = *marker;
  if (auto marker = childText(root, "NextUploadIdMarker"); marker && !marker->empty()) {
    page.nextUploadIdMarker = *marker;
  }
  return page;
}

std::optional<std::string> readUploadId(ByteView body) {
  pugi::xml_document doc;
  if (!parse(doc, body)) return std::nullopt;
  // The root name is not checked; an empty id counts as none, as no upload could be addressed with
  // it.
  auto id = childText(doc.document_element(), "UploadId");
  if (!id || id->empty()) return std::nullopt;
  return id;
}

std::vector<std::string> readDeleteErrors(ByteView body) {
  std::vector<std::string> codes;
  pugi::xml_document doc;
  if (!parse(doc, body)) return codes;
  // The walk starts at the root itself, so an answer that is a single Error document yields its
  // code too. Siblings are popped last to first, so the codes do not come in document order.
  std::vector<pugi::xml_node> stack = {doc.document_element()};
  while (!stack.empty()) {
    auto node = stack.back();
    stack.pop_back();
    if (xmlLocalName(node.name()) == "Error") {
      std::string code = childText(node, "Code").value_or("Error");
      if (code.empty()) code = "Error";
      // An object that is already gone is what the delete wanted, so this code is no failure.
      if (code != "NoSuchKey") codes.push_back(code);
      continue;
    }
    for (auto c : node.children()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }
  return codes;
}

std::optional<std::string> readCopyEtag(ByteView body) {
  pugi::xml_document doc;
  if (!parse(doc, body)) return std::nullopt;
  // The root is not checked, so a document without this child, such as an error document, gives
  // none.
  return childText(doc.document_element(), "ETag");
}

std::string deleteRequestXml(const std::vector<std::string>& keys) {
  // Quiet makes S3 list just the failed keys, which is what readDeleteErrors collects.
  std::string xml = "<Delete><Quiet>true</Quiet>";
  for (const auto& key : keys)
    xml += "<Object><Key>" + markupEscaped(key) + "</Key></Object>";
  return xml + "</Delete>";
}

std::string completeMultipartXml(const std::vector<PartEtag>& parts) {
  std::string xml = "<CompleteMultipartUpload>";
  // Parts are written in the order given. S3 demands ascending part numbers, so the caller has to
  // sort them first.
  for (const auto& part : parts) {
    xml += "<Part><PartNumber>" + std::to_string(part.partNumber) + "</PartNumber><ETag>" +
           markupEscaped(part.etag) + "</ETag></Part>";
  }
  return xml + "</CompleteMultipartUpload>";
}

std::string createBucketXml(const std::string& region) {
  return "<CreateBucketConfiguration><LocationConstraint>" + markupEscaped(region) +
         "</LocationConstraint></CreateBucketConfiguration>";
}

}  // namespace ombrel::storage
