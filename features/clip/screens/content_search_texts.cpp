/*
 * Turns the model status, the scan status and the counts into the row's wording, without keeping
 * state. clipScanLine words the scan, contentSearchLine decides whether the download or the scan
 * is the subject, and the remaining functions supply sizes, needed halves and questions. The order
 * of the checks sets which message wins when several conditions hold.
 */
#include "features/clip/screens/content_search_texts.h"

#include "core/ui/size_format.h"

namespace ombrel {
namespace {

std::string withSeparators(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one with 6
    // left and one with 3 left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

std::string doneOfTotal(const sync::db::ClipScanCounts& counts) {
  return withSeparators(counts.done) + " of " + withSeparators(counts.total);
}

std::string itemCount(int64_t n) {
  return n == 1 ? "1 item" : withSeparators(n) + " items";
}

}  // namespace

ClipScanLineView clipScanLine(const std::optional<ClipScanStatus>& status, bool scansHere, int64_t skipped,
                              const std::optional<sync::db::ClipScanCounts>& counts) {
  if (!status || !counts) return {};
  const auto& c = *counts;
  switch (status->phase) {
    case ClipScanPhase::failed:
      // The one scan line that offers a retry.
      return {status->message.value_or("The scan stopped"), true};
    case ClipScanPhase::off:
      return {"Paused at " + doneOfTotal(c)};
    case ClipScanPhase::paused:
      // Paused is reported only while something is left to look at. With 95 done and 5 skipped of
      // 100 it falls through to the finished wording below.
      if (c.done + skipped < c.total) return {status->message.value_or("") + ", " + doneOfTotal(c)};
      break;
    default:
      break;
  }
  // Skipped items are left out here: the count is of what other devices found, not of what this
  // one failed to read.
  if (!scansHere) {
    if (c.done >= c.total) return {"Uses what your other devices found, all " + itemCount(c.total)};
    return {"Uses what your other devices found, " + doneOfTotal(c) + " so far"};
  }
  // Skipped items count as handled, so unreadable photos do not keep the line at "Looking at
  // photos" for good.
  if (c.done + skipped >= c.total) {
    if (c.done < c.total) return {doneOfTotal(c) + " searchable, the rest could not be read"};
    return {itemCount(c.total) + ", all searchable"};
  }
  return {"Looking at photos, " + doneOfTotal(c)};
}

std::string clipDownloadAmount(int64_t done, int64_t total) {
  if (total < 1) return formatBytes(done);
  std::string doneText = formatBytes(done);
  const std::string mb = " MB";
  // The size check comes first because the subtraction is unsigned and would wrap on a shorter
  // text. Only a matching unit is cut: "12 MB" becomes "12", while "512 kB" keeps its own.
  if (doneText.size() > mb.size() && doneText.compare(doneText.size() - mb.size(), mb.size(), mb) == 0)
    doneText.resize(doneText.size() - mb.size());
  return doneText + " of " + formatBytes(total);
}

ContentSearchLineView contentSearchLine(bool hasModelFiles, const ClipModelStatus& status,
                                        const ClipParts& needed) {
  using Kind = ContentSearchLineView::Kind;
  if (!hasModelFiles) return {};
  // Busy is tested first, so a running download hides both the missing halves and an earlier
  // error.
  if (status.busy) {
    ContentSearchLineView view{Kind::downloading,
                               "Downloading the model, " + clipDownloadAmount(status.done, status.total),
                               "Cancel", std::nullopt};
    // 50 of 200 gives 0.25, and 210 of 200 is held at 1. Without a known total the fraction stays
    // empty, which also avoids dividing by zero.
    if (status.total >= 1) view.fraction = std::clamp(double(status.done) / double(status.total), 0.0, 1.0);
    return view;
  }
  bool missing = false;
  for (ClipPart part : needed)
    missing = missing || !status.parts.count(part);
  // An error is shown only while a needed half is missing; once all are present the scan line
  // takes over.
  if (!missing) return {Kind::scanLine, "", "", std::nullopt};
  if (status.error)
    return {Kind::stopped, "The download stopped: " + *status.error, "Try again", std::nullopt};
  return {Kind::missing, "The model is not on this device yet", "Download", std::nullopt};
}

ClipParts clipNeededParts(bool onPhone, bool scansHere) {
  if (onPhone && !scansHere) return {ClipPart::text};
  return {ClipPart::vision, ClipPart::text};
}

std::string clipDownloadQuestion(bool onPhone, const std::string& size) {
  if (onPhone)
    return "Downloads the text half of Google's SigLIP model from Hugging Face once, " + size +
           ". This phone then searches with what your other devices found in your photos, encrypted in your "
           "bucket. Photos never leave the device.";
  return "Downloads Google's SigLIP model from Hugging Face once, " + size +
         ". This computer then looks at the large thumbnail of each photo while it is on mains, and photos "
         "never "
         "leave the device. What it finds goes to your bucket encrypted, so a phone can search without "
         "looking "
         "at every photo itself.";
}

std::string clipScanHereQuestion(const std::string& size) {
  return "Downloads the image half of the model from Hugging Face once, " + size +
         ". The phone then looks at one photo at a time while it charges and the app is open, so photos "
         "taken "
         "here are found before another device has seen them.";
}

}  // namespace ombrel
