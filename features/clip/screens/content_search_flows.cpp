/*
 * Runs the dialogs and follow-up steps behind the content-search switches as coroutines over
 * ContentSearchOps. Each flow compares the model halves it concerns with those the status reports,
 * asks the user where a download or a removal is at stake, then stores the switch and starts or
 * removes files. Switching on asks before it stores anything, so a refusal leaves the state as it
 * was.
 */
#include "features/clip/screens/content_search_flows.h"

#include "core/ui/size_format.h"
#include "features/clip/screens/content_search_texts.h"

namespace ombrel {
namespace {

const ClipParts kBothHalves{ClipPart::vision, ClipPart::text};

ClipParts missingOf(const ClipParts& wanted, const ClipModelStatus& status) {
  ClipParts missing;
  for (ClipPart part : wanted)
    if (!status.parts.count(part)) missing.insert(part);
  return missing;
}

}  // namespace

QCoro::Task<void> switchContentSearchOn(ContentSearchOps& ops) {
  if (!ops.hasModelFiles()) co_return;
  bool phone = ops.onPhone();
  // The stored scan switch counts on a phone alone; a computer needs both halves whatever it says.
  ClipParts needed = clipNeededParts(phone, phone && ops.scansHere());
  ClipParts missing = missingOf(needed, ops.status());
  if (!missing.empty()) {
    std::string size = formatBytes(ops.bytesOf(missing));
    if (!co_await ops.confirm("Search by what is in a photo?", clipDownloadQuestion(phone, size), "Download"))
      co_return;
  }
  co_await ops.setSearchOn(true);
  // Hands over the whole needed set, not just the missing halves that the question gave the size
  // of.
  if (!missing.empty()) ops.startDownload(needed);
}

QCoro::Task<void> switchContentSearchOff(ContentSearchOps& ops) {
  bool files = ops.hasModelFiles();
  ClipModelStatus status = files ? ops.status() : ClipModelStatus{};
  if (files && !status.parts.empty()) {
    auto remove = co_await ops.choose(
        "Turn off search by what is in a photo?",
        "The scan stops. What it found stays in your library and bucket.",
        {{"Turn off and remove the model",
          "Frees " + formatBytes(ops.bytesOf(status.parts)) + " on this device", true},
         {"Turn off and keep the model", "Turning it on again needs no download", false}});
    // No value means dismissed, and search stays on. A value of false is a real choice: search
    // goes off and the files stay.
    if (!remove) co_return;
    co_await ops.setSearchOn(false);
    if (*remove) co_await ops.remove(kBothHalves);
    co_return;
  }
  co_await ops.setSearchOn(false);
  // What a stopped download left behind goes too.
  if (files) co_await ops.remove(kBothHalves);
}

// Needs both halves, so a phone that already has the text half is asked about the size of the
// image half alone.
QCoro::Task<void> switchScanHereOn(ContentSearchOps& ops) {
  if (!ops.hasModelFiles()) co_return;
  ClipParts missing = missingOf(kBothHalves, ops.status());
  if (!missing.empty()) {
    std::string size = formatBytes(ops.bytesOf(missing));
    if (!co_await ops.confirm("Also scan on this phone?", clipScanHereQuestion(size), "Download")) co_return;
  }
  co_await ops.setScanHere(true);
  if (!missing.empty()) ops.startDownload(kBothHalves);
}

QCoro::Task<void> switchScanHereOff(ContentSearchOps& ops) {
  // Stored before the question, so dismissing the dialog still leaves scanning off and merely
  // keeps the files.
  co_await ops.setScanHere(false);
  if (!ops.rowShown() || !ops.hasModelFiles() || !ops.status().parts.count(ClipPart::vision)) co_return;
  auto remove = co_await ops.choose(
      "Stop scanning on this phone?", "Search goes on with what your other devices found.",
      {{"Remove the image half", "Frees " + formatBytes(ops.bytesOf({ClipPart::vision})) + " on this phone",
        true},
       {"Keep it", "Scanning here again needs no download", false}});
  if (remove && *remove) co_await ops.remove({ClipPart::vision});
}

// With the text half present on a phone, search already works, so just scanning here is undone.
// Otherwise the search switch itself goes off.
QCoro::Task<void> cancelContentDownload(ContentSearchOps& ops) {
  if (ops.onPhone() && ops.status().parts.count(ClipPart::text)) {
    // The running download is the image half for scanning here.
    co_await ops.setScanHere(false);
    co_await ops.cancelDownload();
    // The status is read again after the cancel: an image half that is complete by then is kept,
    // and leftovers of an incomplete one are removed.
    if (!ops.status().parts.count(ClipPart::vision)) co_await ops.remove({ClipPart::vision});
    co_return;
  }
  co_await ops.setSearchOn(false);
  if (ops.hasModelFiles() && ops.status().parts.empty()) co_await ops.remove(kBothHalves);
}

}  // namespace ombrel
