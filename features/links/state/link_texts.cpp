/*
 * Builds finished English sentences from link records, bucket answers and contribution batches.
 * The functions keep no state between calls and read no clock: callers pass in the current time
 * where expiry counts, and dates follow the device's local time zone. Where a function returns an
 * optional, none means there is nothing to say. Many fragments carry their own leading or trailing
 * space, so a changed piece has to be checked against the pieces around it.
 */
#include "features/links/state/link_texts.h"

#include <array>
#include <cctype>
#include <ctime>
#include <set>

#include "core/ui/size_format.h"
#include "features/links/contrib/auto_batch.h"

namespace ombrel {

namespace {

std::tm localTm(int64_t ms) {
  // Rounds down to whole seconds also before 1970: -1 ms gives (-1 - 999) / 1000 = -1, the last
  // second of 1969 in UTC, while plain division would cut it to 0 and land in the next day.
  std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

std::string dayText(const std::tm& tm) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // tm_mon counts from 0 and tm_year from 1900, so a tm_mon of 0 and a tm_year of 125 give Jan
  // 2025.
  return std::to_string(tm.tm_mday) + " " + kMonths[static_cast<size_t>(tm.tm_mon)] + " " +
         std::to_string(tm.tm_year + 1900);
}

std::string twoDigits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string countOf(int64_t n, const char* one, const char* many) {
  return n == 1 ? std::string("1 ") + one : std::to_string(n) + " " + many;
}

// The shared opening for the five problems that linkProblemText answers with an offer of the
// policy. It ends without a space because the hint put after it starts with one.
const std::string kAccessText =
    "The bucket refuses when someone asks for a link's files without a key. It has to let anyone read an "
    "object under links/ if they know its exact name, and nothing else. A bucket policy does that, and the "
    "app "
    "can apply it.";

}  // namespace

std::string whenText(int64_t ms) {
  auto tm = localTm(ms);
  return dayText(tm) + ", " + twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min);
}

std::string linkDateText(int64_t ms) {
  return dayText(localTm(ms));
}

std::string linkScopeText(const links::LinkConfig& config, const AlbumNames& names) {
  // A selection has no album, so it is answered before the names are looked at and reads the same
  // while they load.
  if (config.kind == links::LinkKind::selection)
    return config.fileIds.size() == 1 ? "A selection of 1 file"
                                      : "A selection of " + std::to_string(config.fileIds.size()) + " files";
  // Stays in use in two cases: the names are still loading, or the album was found with an empty
  // name. Keeping the loading case apart from a failed lookup stops the text from calling an album
  // deleted before the names have arrived.
  std::string name = "an album";
  if (names) {
    auto found = config.collectionId ? names->find(*config.collectionId) : names->end();
    if (found == names->end()) return "An album that was deleted";
    if (!found->second.empty()) name = found->second;
  }
  return "Follows " + name + (config.subAlbums ? " and its sub-albums" : "");
}

std::string linkFactsText(const links::LinkRecord& record) {
  return countOf(record.items, "item", "items") + ", " + formatBytes(record.bytes) + ", " +
         (record.config.originals ? "with originals" : "previews only");
}

std::optional<std::string> skippedOriginalsText(int skipped, std::optional<links::LinkSkipReason> reason,
                                                const std::optional<std::string>& code) {
  if (skipped <= 0) return std::nullopt;
  std::string head =
      skipped == 1 ? "1 original stayed a preview" : std::to_string(skipped) + " originals stayed previews";
  // Without a reason the text falls back to a refusal. That case leaves the switch for the shared
  // ending below, which adds the provider's code when there is one.
  switch (reason.value_or(links::LinkSkipReason::refused)) {
    case links::LinkSkipReason::noPartCopy:
      return head + ": this provider has no part copy, which " + formatBytes(kLargeOriginalBytes) +
             " or more needs.";
    case links::LinkSkipReason::tooLarge:
      return head + ": the provider says too large to copy.";
    case links::LinkSkipReason::elsewhere:
      return head + ": kept only in a store links cannot reach. A link copies from the library's own bucket.";
    case links::LinkSkipReason::refused:
      break;
  }
  if (!code) return head + ": the provider refused the copy.";
  return head + ": the provider refused the copy (" + *code + ").";
}

std::optional<std::string> skippedOriginalsText(const links::LinkReport& report) {
  return skippedOriginalsText(report.skipped, report.skipReason, report.skipCode);
}

std::string lastSyncText(const links::LinkRecord& record) {
  if (!record.report.syncedMs) return "Not synced yet";
  return "Last synced " + whenText(*record.report.syncedMs);
}

bool isHttpStatus(const std::string& code) {
  if (code.size() != 3) return false;
  for (char c : code)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool isErrorTypeName(const std::string& code) {
  auto endsWith = [&](std::string_view tail) {
    // The length is tested first, because the subtraction is unsigned and would wrap around for a
    // code shorter than the tail, and compare would then throw.
    return code.size() >= tail.size() && code.compare(code.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (!code.empty() && code[0] == '_') return true;
  if (endsWith("Exception") || endsWith("Failure")) return true;
  // InternalError is an S3 error code, so it counts as the provider's in spite of its ending.
  // lastTryText then gives it the general last sentence instead of blaming the app.
  return endsWith("Error") && code != "InternalError";
}

// Goes from the exact codes to the general patterns, and the first match wins. A code that fits
// none is shown as it is at the end, so an unknown one still reaches the reader.
std::string lastTryText(const std::string& code) {
  if (code == "refused") return "The provider refused the last try.";
  if (code == "PreconditionFailed")
    return "The provider refused to replace the link's list of files three times in a row. The next sync "
           "tries "
           "again; if this stays, test the bucket under Settings, Shared links.";
  if (code == "RequestTimeTooSkewed")
    return "The provider refused the last try because this device's clock is too far off. Set the date and "
           "time "
           "to automatic.";
  if (code == "AccessDenied" || code == "InvalidAccessKeyId" || code == "SignatureDoesNotMatch")
    return "The provider refused the app's keys at the last try (" + code +
           "). If they were changed or lost a permission, links need that fixed.";
  if (isHttpStatus(code)) return "The provider refused the last try (HTTP " + code + ").";
  // The names the link engine records for failures that never reached the provider.
  static const std::set<std::string> kUnreached = {"StoreNetworkFailure", "WriteAborted"};
  // Has to come before isErrorTypeName: "StoreNetworkFailure" ends in "Failure" and would
  // otherwise be reported as a failure in the app.
  if (kUnreached.count(code))
    return "The last try did not reach the provider (" + code + "). The next sync tries again.";
  if (isErrorTypeName(code))
    return "The last try failed in the app (" + code + "). The next sync tries again.";
  return "The last try failed: " + code;
}

bool isExpired(const links::LinkConfig& config, int64_t nowMs) {
  // The expiry moment itself already counts as expired. A link without one never expires.
  return config.expiresMs && nowMs >= *config.expiresMs;
}

std::string expiryText(const links::LinkRecord& record, int64_t nowMs) {
  if (!record.config.expiresMs) return "Never";
  return (isExpired(record.config, nowMs) ? "Expired " : "") + linkDateText(*record.config.expiresMs);
}

std::optional<std::string> autoAddBlockedReason(const links::LinkConfig& config) {
  // The salt stands for the password here. It is checked first, so a selection without a password
  // is told about the password and not about the album.
  if (!config.salt)
    return "Needs a password on the link, so only people you gave it to can put photos into your library.";
  if (config.kind != links::LinkKind::album)
    return "Only for a link to an album: a selection has no album to add to.";
  return std::nullopt;
}

// Asks for more than autoAddBlockedReason: adding and adding without asking must both be switched
// on, and the album's id must be known. An album link with a password but no collection id has no
// blocked reason, and still this is false.
bool autoAddInEffect(const links::LinkConfig& config) {
  return config.add && config.add->on && config.add->autoAdd && config.salt &&
         config.kind == links::LinkKind::album && config.collectionId;
}

// Builds the same facts as linkFactsText and adds the password note, so a change of wording in one
// has to be made in the other to keep the screens alike.
std::string linkFactsLine(const links::LinkRecord& record) {
  std::string line = countOf(record.items, "item", "items") + ", " + formatBytes(record.bytes) + ", " +
                     (record.config.originals ? "with originals" : "previews only");
  if (record.config.salt) line += ", password";
  return line;
}

std::string linkExpiryLine(const links::LinkRecord& record, bool expired) {
  std::string synced =
      record.report.syncedMs ? "last synced " + whenText(*record.report.syncedMs) : "not synced yet";
  if (!record.config.expiresMs) return "No expiry, " + synced;
  auto date = linkDateText(*record.config.expiresMs);
  if (expired) return "Expired " + date;
  return "Expires " + date + ", " + synced;
}

// Gives a title, an explanation and whether to offer the policy. The offer is made for the first
// group of cases alone, whose cure is the bucket policy; the other answers keep the default false.
LinkProblemText linkProblemText(links::LinkProblem problem, bool onHetzner,
                                const std::optional<std::string>& bucketName) {
  using P = links::LinkProblem;
  switch (problem) {
    case P::noPublicAccess:
    case P::pageRefused:
    case P::lockRefused:
    case P::manifestRefused:
    case P::previewRefused: {
      // Begins with a space to join kAccessText. The bucket's name goes into the Hetzner command
      // alone, with a placeholder when it is not known.
      std::string hint =
          onHetzner
              ? " Do not set the bucket to Public in Hetzner's console: that opens every object, and links "
                "refuse such a bucket. To set the policy by hand: s3cmd setpolicy policy.json s3://" +
                    bucketName.value_or("your-bucket") + ". Hetzner says a change can take up to 15 minutes."
              : " To set it by hand, use your provider's console or an S3 tool, then test again.";
      return {"People cannot open links on this bucket", kAccessText + hint, true};
    }
    case P::policyPending:
      return {"The policy is on the bucket and not working yet",
              onHetzner
                  ? "Hetzner took it, and a test file still cannot be read without a key. Hetzner says a "
                    "change can take up to 15 minutes. Wait that long, then test the bucket again. Nothing "
                    "outside links/ was opened."
                  : "The provider took it, and a test file still cannot be read without a key. Some "
                    "providers take minutes to apply a policy. Test the bucket again in 15 minutes. If it "
                    "still fails, this provider ignores it: take it back here."};
    case P::htmlNotInline:
      return {
          "This provider serves web pages as downloads",
          "The page that opens a link would download instead of opening, and no setting here changes that. "
          "Links cannot work on this bucket. Your library is not affected."};
    case P::noCopy:
      return {
          "This provider refused to copy inside the bucket",
          "Links rely on that so sharing costs no upload. Links cannot work here unless the provider allows "
          "it. Your library is not affected."};
    case P::anonymousList:
      return {
          "Anyone can list this bucket",
          "So every link could be found. Turn public listing off in the provider's console, then test the "
          "bucket again."};
    case P::bucketOpen:
      return {"Anyone can read this whole bucket",
              onHetzner
                  ? "Objects outside links/ can be read without a key. They are encrypted, but this should "
                    "not be so. In Hetzner's console: Object Storage, the three dots next to the bucket, "
                    "Reset visibility/policy, Private. Wait 15 minutes, then test the bucket again. That "
                    "also clears the links policy, and the test offers it again."
                  : "Objects outside links/ can be read without a key. They are encrypted, but this should "
                    "not be so. Make the bucket private in the provider's console, then test the bucket "
                    "again."};
    case P::pageMissing:
      return {"The link's page is gone from the bucket",
              "Something deleted it, probably by emptying links/ by hand. The app puts it back with the next "
              "sync. If the link's own files went too, Sync now on the link writes them again."};
    case P::lockMissing:
      // Every password change makes a new key and address, so setting it again is what writes the file.
      return {"The link's password file is gone from the bucket",
              "So its page says it is no longer available. Set a password again, which writes it again and "
              "makes a new address."};
    case P::manifestMissing:
      return {"The link's list of files is not in the bucket",
              "If it was made on another device just now, it is on its way. Otherwise use Sync now, which "
              "writes it again."};
    case P::manifestSealed:
      return {"Another device changed this link's key",
              "This device does not have the new one yet, which a sync brings. Until then the address shown "
              "here may be the old one."};
    // Leaves the switch for the answer below, which also serves a value that matches no case, so
    // the function has a result on every path.
    case P::noAnswer:
      break;
  }
  return {
      "No answer from the bucket",
      "Nothing could be reached from here, which says nothing about the link. Check the connection and try "
      "again."};
}

std::string withdrawText(int64_t waitingPhotos, int64_t waitingVideos) {
  std::string text =
      "The link stops working right away and its copies are deleted from your bucket. What people already "
      "downloaded stays with them.";
  // The sum decides the grammar: 1 photo and no video gives "waits" and "It stays", while 1 photo
  // and 1 video make 2 and give "wait" and "They stay". With nothing waiting the second paragraph
  // is left out.
  int64_t waiting = waitingPhotos + waitingVideos;
  if (waiting <= 0) return text;
  bool one = waiting == 1;
  return text + "\n\n" + photosAndVideosText(waitingPhotos, waitingVideos) +
         " people sent through it still " + (one ? "waits" : "wait") + " for a look. " +
         (one ? "It stays" : "They stay") + " in Activity until you add or discard " + (one ? "it" : "them") +
         ".";
}

std::optional<std::string> largeOriginalsNote(int64_t count, std::optional<bool> partCopy) {
  if (count <= 0) return std::nullopt;
  // Formatted from the constant that shareSummaryOf counts large originals with, so the text and
  // the count agree on the size.
  auto size = formatBytes(kLargeOriginalBytes);
  std::string head = count == 1 ? "1 original is " + size + " or more"
                                : std::to_string(count) + " originals are " + size + " or more";
  // partCopy has three states: false for a provider without it, true for a passed test, none for
  // not known. The value has to be read and not just its presence, since an optional holding false
  // is itself true in a condition.
  if (partCopy && !*partCopy)
    return head +
           " and stays previews-only: this provider has no part copy, which a file that large needs to be "
           "copied "
           "inside the bucket.";
  if (partCopy)
    return head + ". This bucket passed a test of part copy, so " + (count == 1 ? "it" : "they") +
           " should go in. If the provider refuses one, it stays previews-only and the link says why.";
  return head +
         ". They need part copy, which this provider may not have. If it refuses, they stay previews-only "
         "and the "
         "link says why.";
}

std::optional<std::string> elsewhereNote(int64_t count) {
  if (count <= 0) return std::nullopt;
  if (count == 1)
    return "1 original is kept only in another store. Links copy from the library's own bucket, so it goes "
           "in as "
           "a preview.";
  return std::to_string(count) +
         " originals are kept only in other stores. Links copy from the library's own bucket, so they go in "
         "as "
         "previews.";
}

std::string newLinkText(bool withPassword, bool pending, bool hadPassword) {
  // hadPassword counts in this branch alone. It changes the reason given: an old link with a
  // password did not hold the key, so the sentence about the key would not fit.
  if (!pending && withPassword && hadPassword)
    return "The old link and the old password no longer open anything. Send this one, and the password some "
           "other way.";
  if (!pending)
    return withPassword ? "The old link held the key, so it no longer opens anything. Send this one, and the "
                          "password some other way."
                        : "The old link no longer opens anything. Send this one. It needs no password.";
  // While pending, the two directions differ: when a password is being set, the old link opens and
  // the new one not yet; when it is taken off, both open, the old one with its password.
  return withPassword
             ? "The bucket did not take the whole change just now. Until the app gets it through, which "
               "it keeps trying, the old link still opens and this one does not yet. Send this one, and "
               "the password some other way."
             : "The bucket did not take the whole change just now, so the old link still opens with the "
               "password until the app gets it through. This one already opens without it. Send this one.";
}

std::string passwordIntro(bool hasPassword) {
  // A new password also makes a new key, so the address changes for a link that had one too.
  if (hasPassword)
    return "This makes a new link, and the current one stops working, along with the old password. Nothing "
           "is "
           "copied again.";
  return "This makes a new link, and the current one stops working. The current link holds the key, and the "
         "key "
         "has to change or the password would protect nothing. Nothing is copied again.";
}

// Names keep the order in which they first appear, and each is listed once. Items from Ana, Ben,
// Ana and someone without a name give the names Ana and Ben, followed by " and others added ".
std::string contribBatchText(const ContribBatch& batch) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  bool nameless = false;
  int64_t photos = 0, videos = 0;
  for (const auto& item : batch.items) {
    (item.kind == "video" ? videos : photos)++;
    if (item.from.empty())
      nameless = true;
    else if (seen.insert(item.from).second)
      names.push_back(item.from);
  }
  auto counts = photosAndVideosText(photos, videos);
  if (!names.empty()) return namesText(names) + (nameless ? " and others added " : " added ") + counts;
  return counts + (batch.items.size() == 1 ? " was" : " were") + " added";
}

std::string unreviewedText(int64_t count, const std::string& title) {
  return countOf(count, "photo", "photos") + " joined \"" + title + "\" without asking";
}

// Counts first and writes afterwards, so the sentences come in a fixed order whatever the order of
// the items. Three items over the limit and one without an album give "3 of them came after..."
// and then "1 of them had no album...".
std::optional<std::string> heldNotes(const ContribBatch& batch) {
  std::map<ContribHeld, int64_t> counts;
  for (const auto& item : batch.items)
    if (item.held) ++counts[*item.held];
  std::string out;
  // A reason has to be in this list as well as in the switch, or its items are counted and never
  // mentioned.
  for (auto reason : {ContribHeld::limit, ContribHeld::album, ContribHeld::failed}) {
    auto n = counts[reason];
    if (n == 0) continue;
    if (!out.empty()) out += " ";
    out += std::to_string(n) + " of them";
    switch (reason) {
      case ContribHeld::limit:
        out += " came after the day's limit for adding without asking, 200 files or 2 GB.";
        break;
      case ContribHeld::album:
        out += " had no album to go into, since the link's album is gone.";
        break;
      case ContribHeld::failed:
        out += " could not be queued for upload.";
        break;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string choiceLabel(const std::string& verb, int64_t selected) {
  // A selection of 0 stands for the whole list.
  return selected > 0 ? verb + " " + std::to_string(selected) : verb + " all";
}

}  // namespace ombrel
