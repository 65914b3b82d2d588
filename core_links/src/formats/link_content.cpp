/*
 * Decides whether a link's published form is out of date and builds the block that lets visitors
 * upload. linkDigest hashes the settings and file facts that matter to the manifest, so equal
 * digests mean nothing to publish. The upload side works with time windows: uploadWindowEnd sets
 * the end, needsNewWindow tells when to renew, and addBlock either keeps the previous signed form
 * or has a new one made. The current time is passed in, so one value can serve a whole step.
 */
#include "core_links/src/formats/link_content.h"

#include <string_view>
#include <unordered_map>

#include "core_base/src/base64.h"
#include "core_base/src/json.h"
#include "core_base/src/json_text.h"
#include "core_links/src/formats/b64u.h"
#include "core_storage/src/common/digest.h"
#include "core_storage/src/common/store_errors.h"

namespace ombrel::links {

namespace {

// The digest's text, written straight into the hash: an unchanged link is recognised on every pass, and
// building the text as a JSON tree first cost several times the content query itself. Every token is
// written as the JSON library's compact dump writes it.
class DigestText {
 public:
  DigestText() { buffer_.reserve(kFlushAt + 4096); }
  void raw(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kFlushAt) flush();
  }
  // Single characters and integers do not test the buffer size; the next longer piece flushes for
  // them, and the reserve leaves 4096 bytes of slack.
  void raw(char c) { buffer_ += c; }
  void quoted(std::string_view text) {
    appendJsonText(buffer_, text);
    if (buffer_.size() >= kFlushAt) flush();
  }
  void quotedOrNull(const std::optional<std::string>& value) {
    if (value)
      quoted(*value);
    else
      raw("null");
  }
  void integer(int64_t value) { appendJsonNumber(buffer_, value); }
  void integer(const std::optional<int64_t>& value) {
    if (value)
      integer(*value);
    else
      raw("null");
  }
  void json(const Json& value) { raw(value.dump()); }
  std::string finish() {
    flush();
    return toHex(hash_.finish());
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  // The hash depends only on the bytes in sequence, so where the flushes fall does not change the
  // digest.
  void flush() {
    hash_.update(asBytes(buffer_));
    buffer_.clear();
  }
  std::string buffer_;
  storage::Sha256 hash_;
};

// Facts are written by position, with null holding the place of a missing value. Changing the
// order or adding a token alters the digest of every link with files, making unchanged links look
// changed.
void writeFacts(DigestText& out, const LinkFile& file) {
  out.raw('[');
  out.quoted(file.id);
  for (const auto* value : {&file.kind, &file.mime, &file.fileName}) {
    out.raw(',');
    out.quotedOrNull(*value);
  }
  out.raw(',');
  out.integer(file.captureMs);
  out.raw(',');
  out.quotedOrNull(file.caption);
  for (const auto* value : {&file.w, &file.h, &file.dur}) {
    out.raw(',');
    out.integer(*value);
  }
  out.raw(',');
  out.integer(file.quarterTurns);
  if (file.edit) {
    out.raw(',');
    out.json(file.edit->toJson());
  }
  for (const auto* value : {&file.size, &file.encVersion, &file.sBytes, &file.lBytes, &file.oBytes}) {
    out.raw(',');
    out.integer(*value);
  }
  if (!file.up.empty()) {
    // Ids "a" and "b" become the one string "up:a,b"; an empty list writes nothing.
    std::string joined;
    for (const auto& id : file.up)
      joined += (joined.empty() ? "" : ",") + id;
    out.raw(',');
    out.quoted("up:" + joined);
  }
  if (file.details) {
    out.raw(',');
    out.json(file.details->toJson());
  }
  out.raw(']');
}

}  // namespace

// Automatic adding takes effect only for a password-protected album link with a collection,
// whatever the stored flag says.
bool autoAddOn(const LinkConfig& config) {
  return config.add && config.add->on && config.add->autoAdd && config.salt &&
         config.kind == LinkKind::album && config.collectionId;
}

// The window ends three days from now or at the link's expiry, whichever is earlier, rounded down
// to a whole second. With now at 1500 and no expiry, 259201500 becomes 259201000.
int64_t uploadWindowEnd(const LinkConfig& config, int64_t nowMs) {
  constexpr int64_t kWindowMs = 259'200'000;
  int64_t end = nowMs + kWindowMs;
  if (config.expiresMs && *config.expiresMs < end) end = *config.expiresMs;
  // The remainder of a negative number is negative in C++; adding 1000 keeps the rounding
  // downward, so -1500 gives -2000 and not -1000.
  int64_t rest = end % 1000;
  return end - (rest < 0 ? rest + 1000 : rest);
}

// A window outlasting the link's expiry is replaced at once. Otherwise renewal needs less than 36
// hours left and a later end to gain: a link expiring in 10 hours, with its window already ending
// then, is not renewed on every call.
bool needsNewWindow(const LinkConfig& config, int64_t untilMs, int64_t nowMs) {
  constexpr int64_t kRenewBelowMs = 129'600'000;
  if (config.expiresMs && *config.expiresMs < untilMs) return true;
  return untilMs - nowMs < kRenewBelowMs && uploadWindowEnd(config, nowMs) > untilMs;
}

std::string linkDigest(const LinkConfig& config, const LinkContent& content, bool adding,
                       const std::optional<std::string>& signer, int64_t waiting) {
  DigestText out;
  out.raw("{\"viewer\":");
  out.integer(config.viewer);
  bool automatic = autoAddOn(config);
  if (adding && config.add) {
    out.raw(",\"add\":[");
    out.quoted(base64UrlNoPad(config.add->pk));
    out.raw(',');
    out.integer(config.add->maxBytes);
    // The count is left out at zero unless adding is automatic, giving forms such as [pk,max],
    // [pk,max,2] and [pk,max,0,"auto"].
    if (waiting > 0 || automatic) {
      out.raw(',');
      out.integer(waiting);
    }
    if (automatic) out.raw(",\"auto\"");
    out.raw(']');
  }
  if (adding && signer) {
    out.raw(",\"signer\":");
    out.quoted(*signer);
  }
  out.raw(",\"key\":");
  out.quoted(base64Encode(config.key));
  out.raw(",\"title\":");
  out.quoted(config.title);
  out.raw(",\"expires\":");
  out.integer(config.expiresMs);
  out.raw(config.originals ? ",\"originals\":true" : ",\"originals\":false");
  // Only the presence of a salt is hashed; a rekey shows through the link key above.
  out.raw(config.salt ? ",\"locked\":true" : ",\"locked\":false");
  if (config.details) out.raw(config.place ? ",\"details\":\"place\"" : ",\"details\":true");
  out.raw(",\"sections\":[");
  for (size_t s = 0; s < content.sections.size(); ++s) {
    const auto& section = content.sections[s];
    out.raw(s == 0 ? "[" : ",[");
    out.quotedOrNull(section.title);
    out.raw(",[");
    for (size_t i = 0; i < section.fileIds.size(); ++i) {
      if (i > 0) out.raw(',');
      out.quoted(section.fileIds[i]);
    }
    out.raw("]]");
  }
  out.raw("],\"files\":[");
  // A hash table over the ordered map: its lookups cost more than writing a file's facts.
  std::unordered_map<std::string_view, const LinkFile*> byId;
  byId.reserve(content.files.size());
  // The table's keys are views of the ids in `content.files`, which must stay unchanged while it
  // is in use.
  for (const auto& [id, file] : content.files)
    byId.emplace(id, &file);
  bool first = true;
  for (const auto& section : content.sections)
    for (const auto& id : section.fileIds) {
      if (!first) out.raw(',');
      first = false;
      auto found = byId.find(id);
      // A listed file without facts still takes a place as "[]", so the digest changes once its
      // facts arrive.
      if (found == byId.end())
        out.raw("[]");
      else
        writeFacts(out, *found->second);
    }
  out.raw("]}");
  return out.finish();
}

namespace {

storage::PostPolicy inboxPolicy(const LinkConfig& config, storage::PublicAccess& access, int64_t nowMs) {
  if (!config.add) throw storage::FormatError("link add");
  return access.createPostPolicy(uploadWindowEnd(config, nowMs), "inbox/" + config.id + "/",
                                 config.add->maxBytes);
}

// Takes the part of the credential before the first "/", so "ABC/x/y" gives "ABC". Without a slash
// the whole value is returned.
std::optional<std::string> signerOf(const std::vector<std::pair<std::string, std::string>>& fields) {
  for (const auto& [name, value] : fields) {
    if (name == "x-amz-credential") return value.substr(0, value.find('/'));
  }
  return std::nullopt;
}

}  // namespace

bool canTakeUploads(const LinkConfig& config, const std::optional<LinkAccess>& access,
                    const storage::PublicAccess* publicAccess) {
  // An unset `postUpload` counts as no: uploads need a recorded true.
  return config.add && config.add->on && access && access->postUpload == true && publicAccess;
}

std::optional<std::string> postSigner(const LinkConfig& config, storage::PublicAccess& access,
                                      int64_t nowMs) {
  // Builds a policy just to read its signer, in the same form addBlock compares.
  return signerOf(inboxPolicy(config, access, nowMs).fields);
}

ManifestAdd addBlock(const LinkConfig& config, const std::optional<ManifestAdd>& previous, int waiting,
                     const std::optional<std::string>& signer, storage::PublicAccess& access, int64_t nowMs) {
  if (!config.add) throw storage::FormatError("link add");
  std::string pk = base64UrlNoPad(config.add->pk);
  std::string prefix = "inbox/" + config.id + "/";
  bool automatic = autoAddOn(config);
  // The previous form is kept only while key, folder, size limit and signer all match and its
  // window is not due. Prefix, limit and end are fixed in the signed policy, so a change to one
  // needs new fields.
  if (previous && previous->pk == pk && previous->prefix == prefix &&
      previous->maxBytes == config.add->maxBytes && signerOf(previous->fields) == signer &&
      !needsNewWindow(config, previous->untilMs, nowMs)) {
    ManifestAdd kept = *previous;
    // These two are not part of the policy and can be refreshed without signing again.
    kept.waiting = waiting;
    kept.autoAdd = automatic;
    return kept;
  }
  ManifestAdd fresh;
  fresh.pk = pk;
  fresh.prefix = prefix;
  fresh.fields = inboxPolicy(config, access, nowMs).fields;
  fresh.maxBytes = config.add->maxBytes;
  // Uses the same `nowMs` as the policy above, so the stated end matches the signed one.
  fresh.untilMs = uploadWindowEnd(config, nowMs);
  fresh.waiting = waiting;
  fresh.autoAdd = automatic;
  return fresh;
}

}  // namespace ombrel::links
