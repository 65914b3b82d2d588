#pragma once
// The sentences the link screens, dialogs and rows show, built from link records, bucket answers and
// contributions. Plain functions so that every screen says the same thing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core_links/src/formats/link_config.h"
#include "core_links/src/formats/link_report.h"
#include "core_links/src/formats/link_trouble.h"
#include "core_links/src/records/link_records.h"
#include "features/links/contrib/contrib_inbox.h"

namespace ombrel {

// Originals of this size or more need the provider's part copy to be copied inside the bucket.
inline constexpr int64_t kLargeOriginalBytes = 5368709120;

// "d MMM yyyy, HH:mm" in local time.
std::string whenText(int64_t ms);
// "d MMM yyyy" in local time.
std::string linkDateText(int64_t ms);

// Collection id to name; none while the names are still loading.
using AlbumNames = std::optional<std::map<std::string, std::string>>;

std::string linkScopeText(const links::LinkConfig& config, const AlbumNames& names);
std::string linkFactsText(const links::LinkRecord& record);
// None when no original stayed a preview.
std::optional<std::string> skippedOriginalsText(int skipped, std::optional<links::LinkSkipReason> reason,
                                                const std::optional<std::string>& code);
std::optional<std::string> skippedOriginalsText(const links::LinkReport& report);
std::string lastSyncText(const links::LinkRecord& record);
std::string lastTryText(const std::string& code);
bool isHttpStatus(const std::string& code);
bool isErrorTypeName(const std::string& code);
bool isExpired(const links::LinkConfig& config, int64_t nowMs);
std::string expiryText(const links::LinkRecord& record, int64_t nowMs);
std::optional<std::string> autoAddBlockedReason(const links::LinkConfig& config);
// "Add without asking" holds only for a passworded link to a named album.
bool autoAddInEffect(const links::LinkConfig& config);

// The rows of the shared links screen.
std::string linkFactsLine(const links::LinkRecord& record);
std::string linkExpiryLine(const links::LinkRecord& record, bool expired);

struct LinkProblemText {
  std::string title;
  std::string text;
  bool offersPolicy = false;
  bool operator==(const LinkProblemText&) const = default;
};
LinkProblemText linkProblemText(links::LinkProblem problem, bool onHetzner,
                                const std::optional<std::string>& bucketName);

// The withdraw question; waiting photos and videos add a paragraph about them.
std::string withdrawText(int64_t waitingPhotos, int64_t waitingVideos);

// The notes on originals that may not go in as originals; none for a count of 0.
std::optional<std::string> largeOriginalsNote(int64_t count, std::optional<bool> partCopy);
std::optional<std::string> elsewhereNote(int64_t count);

// The "This is the link now" dialog's text.
// `hadPassword`: the old link asked for a password too, which opens nothing any more.
std::string newLinkText(bool withPassword, bool pending, bool hadPassword = false);
std::string passwordIntro(bool hasPassword);

// The review sheets.
std::string contribBatchText(const ContribBatch& batch);
std::string unreviewedText(int64_t count, const std::string& title);
std::optional<std::string> heldNotes(const ContribBatch& batch);
// "Add all" or "Add 3"; the same for "Discard", "Keep" and "Remove".
std::string choiceLabel(const std::string& verb, int64_t selected);

}  // namespace ombrel
