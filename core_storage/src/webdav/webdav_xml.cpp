/*
 * Turns the XML bodies of WebDAV answers into listing entries, dates and quota figures, and holds
 * the fixed request bodies that ask for them. The readers of whole answers parse the body into a
 * document of their own and match elements by local name, so the namespace prefix a server picks
 * does not matter. A listing then goes response by response: the href is cut into decoded
 * segments, compared with the base and the folder, and only a direct child with properties found
 * becomes an entry. A body that is no multistatus makes the listing throw, while the folder test
 * answers false and the quota reader gives nothing.
 */
#include "core_storage/src/webdav/webdav_xml.h"

#include "core_storage/src/common/answer_text.h"
#include "core_storage/src/common/xml_text.h"

#include <pugixml.hpp>

#include <cctype>

#include "core_base/src/utf16.h"
#include "core_storage/src/common/http_time.h"
#include "core_storage/src/common/store_errors.h"
#include "core_storage/src/common/store_names.h"
#include "core_storage/src/common/url.h"

namespace ombrel::storage {

namespace {

// Whitespace around the number is dropped first, since servers may put line breaks or indentation
// inside the element.
std::optional<int64_t> nonNegative(std::string_view raw) {
  return decimalDigits(trimSpace(raw));
}

// Malformed UTF-8 is replaced, so that a stray byte does not cost the whole listing.
bool load(pugi::xml_document& doc, ByteView body) {
  // load_buffer copies its input, so the document stays valid after this local string is gone. The
  // encoding is fixed to UTF-8 because the text has been brought to that form by then, whatever
  // the XML declaration claims.
  std::string raw = ombrel::toString(body);
  if (!isValidUtf8(raw)) raw = fromUtf16(toUtf16(raw));
  auto result = doc.load_buffer(raw.data(), raw.size(), pugi::parse_default, pugi::encoding_utf8);
  return result && doc.document_element();
}

// Keeps empty parts: "a//b" gives "a", "", "b", and an empty text gives one empty part. Callers
// that want no empty part must skip it or not call with an empty text.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    parts.emplace_back(
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// The decoded, non-empty path segments of an href (absolute URL or absolute path).
std::optional<std::vector<std::string>> hrefSegments(const std::string& href) {
  std::string path;
  if (href.starts_with("/")) {
    path = href;
    for (char c : path) {
      // Spaces and control characters must arrive percent-encoded in an href, so a raw one makes
      // the whole href unusable.
      if (static_cast<unsigned char>(c) <= 0x20 || c == '\x7f') return std::nullopt;
    }
    // Cut before decoding, so that an encoded "%3F" or "%23" inside a name stays part of that
    // name.
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  } else {
    auto url = parseUrl(href);
    if (!url) return std::nullopt;
    path = url->path;
  }
  std::vector<std::string> segments;
  for (const auto& piece : split(path)) {
    if (piece.empty()) continue;
    // Decoding comes after the split at "/", otherwise an encoded slash would already have changed
    // the number of segments.
    auto decoded = percentDecode(piece);
    if (!decoded) return std::nullopt;
    // A decoded "/" or an empty name would let one href pose as a deeper path.
    if (decoded->empty() || decoded->find('/') != std::string::npos) return std::nullopt;
    segments.push_back(*decoded);
  }
  return segments;
}

// The "prop" of the last "propstat" of a response that answered 200, or an empty node.
pugi::xml_node foundProps(const pugi::xml_node& response) {
  pugi::xml_node prop;
  for (auto propstat : response.children()) {
    if (propstat.type() != pugi::node_element || xmlLocalName(propstat.name()) != "propstat") continue;
    auto status = xmlChild(propstat, "status");
    // The spaces tie the match to the status code, as in "HTTP/1.1 200 OK". Properties a server
    // lacks usually come in a second propstat with 404, which is passed over here.
    if (status && xmlText(status).find(" 200 ") != std::string::npos) {
      if (auto p = xmlChild(propstat, "prop")) prop = p;
    }
  }
  return prop;
}

// A plain file has an empty resourcetype or none at all; both give false.
bool isCollection(const pugi::xml_node& prop) {
  auto type = xmlChild(prop, "resourcetype");
  return type && xmlChild(type, "collection");
}

}  // namespace

// Asks for exactly the four properties parseMultistatus reads; one read there but not requested
// here could be missing from answers.
const std::string& propfindListingBody() {
  static const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/>"
      "<d:getcontentlength/><d:getetag/><d:getlastmodified/></d:prop></d:propfind>";
  return body;
}

// Both names must match the local names parseQuota looks for. The function-local static is built
// once, on first use, and the reference stays valid until the program ends.
const std::string& propfindQuotaBody() {
  static const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop>"
      "<d:quota-available-bytes/><d:quota-used-bytes/></d:prop></d:propfind>";
  return body;
}

// "Tue, 14 Nov 2023 22:13:20 GMT" and "2023-11-14T22:13:20Z" both stand for 1700000000000. A
// missing value gives nothing.
std::optional<int64_t> parseDavDate(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string t(trimSpace(*value));
  if (auto http = parseAnyHttpDate(t)) return http;
  return parseIso8601(t);
}

// Entries come in the order of the answer and are not checked for duplicates. One response that
// cannot be used is skipped without losing the others; only a wrong document as a whole throws.
std::vector<TreeEntry> parseMultistatus(ByteView body, const std::vector<std::string>& baseSegments,
                                        const std::string& folder, bool rawNames) {
  pugi::xml_document doc;
  if (!load(doc, body) || xmlLocalName(doc.document_element().name()) != "multistatus") {
    throw StoreException("listing was not a multistatus document");
  }
  std::vector<std::string> expected;
  // The base folder has to leave this list empty, because split would turn "" into one empty
  // segment and no href would match.
  if (!folder.empty()) expected = split(rawNames ? folder : StoreNames::pathOfKey(folder));

  std::vector<TreeEntry> entries;
  for (auto response : doc.document_element().children()) {
    if (response.type() != pugi::node_element || xmlLocalName(response.name()) != "response") continue;
    auto hrefNode = xmlChild(response, "href");
    if (!hrefNode) continue;
    std::string href(trimSpace(xmlText(hrefNode)));
    if (href.empty()) continue;
    auto segments = hrefSegments(href);
    if (!segments) continue;
    // With base segments "dav", "lib" and the raw folder "a", a child has 2 + 1 + 1 = 4 segments.
    // The folder's own response has 3 and a grandchild 5, so both drop out. This check also
    // guarantees that the two comparisons below stay inside the href's segments.
    if (segments->size() != baseSegments.size() + expected.size() + 1) continue;
    if (!std::equal(baseSegments.begin(), baseSegments.end(), segments->begin())) continue;
    if (!std::equal(expected.begin(), expected.end(), segments->begin() + baseSegments.size())) continue;
    std::string name = segments->back();
    if (!rawNames) {
      auto decoded = StoreNames::decodeSegment(name);
      // "=2f" decodes to "/": such a name would pose as an entry one level further down.
      if (!decoded || decoded->find('/') != std::string::npos) continue;
      name = *decoded;
    }
    std::string path = folder.empty() ? name : folder + "/" + name;

    pugi::xml_node prop = foundProps(response);
    // Without a propstat that answered 200 it is unknown whether this is a file or a folder, so no
    // entry is made.
    if (!prop) continue;
    if (isCollection(prop)) {
      entries.push_back(TreeEntry{true, path, std::nullopt, std::nullopt});
      continue;
    }
    auto length = xmlChild(prop, "getcontentlength");
    auto etag = xmlChild(prop, "getetag");
    // Neither length nor tag: a name locked for a write that has not happened yet (Apache lists
    // those while a conditional write holds its lock), no object.
    if (!length && !etag) continue;
    ObjectInfo info;
    info.key = path;
    // A length that is present but unreadable counts as 0, so the object is still listed.
    if (length) info.size = nonNegative(xmlText(length)).value_or(0);
    if (auto modified = xmlChild(prop, "getlastmodified")) info.modifiedMs = parseDavDate(xmlText(modified));
    // The tag is kept as sent, with its quotes and any W/ prefix, so weak and strong tags stay
    // distinguishable.
    if (etag) info.etag = xmlText(etag);
    entries.push_back(TreeEntry{false, path, info, std::nullopt});
  }
  return entries;
}

// The hrefs are not looked at: one collection among the responses is enough, so the answer has to
// be about the asked resource alone.
bool multistatusNamesFolder(ByteView body) {
  pugi::xml_document doc;
  if (!load(doc, body) || xmlLocalName(doc.document_element().name()) != "multistatus") return false;
  for (auto response : doc.document_element().children()) {
    if (response.type() != pugi::node_element || xmlLocalName(response.name()) != "response") continue;
    if (auto prop = foundProps(response); prop && isCollection(prop)) return true;
  }
  return false;
}

const std::string& lockRequestBody() {
  static const std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:lockinfo xmlns:d=\"DAV:\"><d:lockscope><d:exclusive/>"
      "</d:lockscope><d:locktype><d:write/></d:locktype><d:owner>ombrel</d:owner></d:lockinfo>";
  return body;
}

// Neither the root's name nor the propstat status is checked; what counts is a readable number in
// an element of the right name.
std::optional<StoreSpace> parseQuota(ByteView body) {
  pugi::xml_document doc;
  if (!load(doc, body)) return std::nullopt;
  std::optional<int64_t> available, used;
  // Document order, with an explicit stack (no recursion on hostile nesting).
  std::vector<pugi::xml_node> stack{doc.document_element()};
  while (!stack.empty()) {
    auto n = stack.back();
    stack.pop_back();
    if (n.type() != pugi::node_element) continue;
    auto name = xmlLocalName(n.name());
    // The first readable value wins, and one that could not be read leaves room for a later one.
    if (name == "quota-available-bytes" && !available) available = nonNegative(xmlText(n));
    if (name == "quota-used-bytes" && !used) used = nonNegative(xmlText(n));
    // Pushed last to first, so that the first child is popped next and document order holds.
    for (auto c = n.last_child(); c; c = c.previous_sibling())
      stack.push_back(c);
  }
  // One figure alone is still a result, with the other left empty.
  if (!available && !used) return std::nullopt;
  return StoreSpace{used, available};
}

}  // namespace ombrel::storage
