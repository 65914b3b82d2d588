/*
 * Derives what the people rows and the face scan's banner and line show from the values passed in.
 * The scan functions read one ScanState, and the result of ScanTiming::timeLeft is meant to be
 * handed to scanPanel as its estimate. ScanTiming alone keeps state between calls, so one instance
 * has to see the successive states of a scan. The functions that pick people return pointers into
 * the index, which must outlive their results.
 */
#include "features/people/screens/people_texts.h"

#include <QString>
#include <QUrl>

#include "core/ui/count_format.h"
#include "core_sync/src/db/tables/faces_g.h"
#include "core_sync/src/oplog/sync_progress.h"

namespace ombrel::people {
namespace {

std::string lowerTrimmed(const std::string& text) {
  return QString::fromStdString(text).trimmed().toLower().toStdString();
}

// Skipped items count as dealt with: 40 scanned and 60 skipped of 100 is complete. A total of zero
// is complete too.
bool complete(const ScanState& state) {
  return state.counts.scanned + state.skipped >= state.counts.total;
}

std::string progressText(const ScanState& state) {
  return formatCount(state.counts.scanned) + " of " + formatCount(state.counts.total);
}

}  // namespace

std::vector<FaceInPhoto> peopleInPhoto(const PeopleIndex& index,
                                       const std::vector<sync::db::FaceRow>& faces) {
  std::vector<FaceInPhoto> chips;
  for (const auto& row : faces) {
    auto key = index.keyOfFace(row.id());
    if (!key) continue;
    const PersonEntry* entry = index.byKey(*key);
    if (!entry || entry->hidden) continue;
    // The chip copies the face but only points at the person in the index.
    chips.push_back({FaceListRow{row.id(), row.fileId(), row.clusterId(), row.quality(), row.x(), row.y(),
                                 row.w(), row.h()},
                     entry});
  }
  return chips;
}

std::string chipName(const PersonEntry& person) {
  return person.name && !person.name->empty() ? *person.name : std::string("Unnamed");
}

std::string personLocation(const std::string& key) {
  // Encoding keeps the key within one path segment: "c:7" gives "/people/c%3A7", and a slash in a
  // key becomes %2F.
  return "/people/" + QUrl::toPercentEncoding(QString::fromStdString(key)).toStdString();
}

std::vector<const PersonEntry*> searchStripPeople(const PeopleIndex& index, const std::string& text) {
  std::vector<const PersonEntry*> found;
  const std::string query = lowerTrimmed(text);
  if (query.empty()) return found;
  for (const auto& entry : index.people()) {
    if (entry.hidden || !entry.name || entry.name->empty()) continue;
    // A match may start anywhere in the name, so "da" finds "Ada". Blanks inside the query count;
    // only the outer ones were trimmed.
    if (QString::fromStdString(*entry.name).toLower().toStdString().find(query) != std::string::npos)
      found.push_back(&entry);
  }
  return found;
}

std::string searchStripLabel(const PersonEntry& person) {
  return person.name.value_or("") + "  " + formatCount(static_cast<int64_t>(person.fileIds.size()));
}

std::string itemsText(int64_t count) {
  return count == 1 ? "1 item" : formatCount(count) + " items";
}
std::string facesText(int64_t count) {
  return count == 1 ? "1 face" : formatCount(count) + " faces";
}

// Scales the time since the baseline by the items left. With a baseline of 100 and 110 of 1,000
// scanned 30 seconds later, 30,000 ms * 890 / 10 gives 2,670,000 ms, or 44.5 minutes.
std::optional<std::chrono::milliseconds> ScanTiming::timeLeft(const ScanState& state, int64_t nowMs) {
  if (state.phase != ScanPhase::scanning) {
    // Forgetting the baseline outside scanning keeps a pause out of the measured rate.
    baselineCount_.reset();
    return std::nullopt;
  }
  const int64_t scanned = state.counts.scanned;
  if (baselineCount_ && scanned >= *baselineCount_) {
    const int64_t done = scanned - *baselineCount_;
    const int64_t elapsedMs = nowMs - baselineMs_;
    // Too short a sample gives no estimate. The lower bound on done also keeps the division below
    // from dividing by zero.
    if (done < 5 || elapsedMs < 20'000) return std::nullopt;
    const double left = static_cast<double>(elapsedMs) * static_cast<double>(state.counts.total - scanned) /
                        static_cast<double>(done);
    return std::chrono::milliseconds(static_cast<int64_t>(left));
  }
  // Reached on the first scanning state and when the count fell below the baseline; the estimate
  // then has to gather its sample again.
  baselineCount_ = scanned;
  baselineMs_ = nowMs;
  return std::nullopt;
}

ScanPanel scanPanel(const ScanState& state, std::optional<std::chrono::milliseconds> timeLeft) {
  ScanPanel panel;
  const bool regrouping = state.phase == ScanPhase::scanning && state.message;
  const auto& counts = state.counts;
  // A failure or a regrouping shows the panel whatever the counts say; otherwise some items must
  // still be neither scanned nor skipped.
  panel.shown = state.phase == ScanPhase::failed || regrouping ||
                (counts.total > 0 && counts.scanned + state.skipped < counts.total);
  switch (state.phase) {
    case ScanPhase::off:
      panel.title = "Paused";
      break;
    case ScanPhase::paused:
      panel.title = state.message.value_or("Waiting");
      break;
    case ScanPhase::failed:
      panel.title = state.message.value_or("Face scanning stopped");
      break;
    default:
      panel.title = regrouping ? *state.message : "Finding faces";
  }
  panel.control = state.phase == ScanPhase::failed ? ScanControl::retry
                  : state.phase == ScanPhase::off  ? ScanControl::resume
                                                   : ScanControl::pause;
  if (state.phase == ScanPhase::failed) {
    panel.bar = false;
    return panel;
  }
  if (regrouping) {
    panel.subtitle = "Names and corrections stay. Nothing is uploaded.";
  } else {
    std::string subtitle = formatCount(counts.scanned) + " of " + itemsText(counts.total);
    if (counts.faces > 0) subtitle += " · " + facesText(counts.faces);
    if (timeLeft) subtitle += " · " + sync::timeLeftText(*timeLeft) + " left";
    panel.subtitle = subtitle;
  }
  // With a total of zero the progress stays unset, which means indeterminate and avoids a division
  // by zero.
  if (counts.total > 0)
    panel.progress = static_cast<double>(counts.scanned) / static_cast<double>(counts.total);
  panel.muted = state.phase != ScanPhase::starting && state.phase != ScanPhase::scanning;
  return panel;
}

// The order of the checks decides the line. Off wins even over a complete scan, a paused but
// complete scan falls through to "done", and regrouping comes before "done" because its counts may
// already be complete, as with 40 of 40.
ScanLine scanLine(const ScanState& state) {
  const bool done = complete(state);
  if (state.phase == ScanPhase::off) return {"off", "Paused at " + progressText(state)};
  if (state.phase == ScanPhase::paused && !done)
    return {"paused", state.message.value_or("") + ", " + progressText(state)};
  if (state.phase == ScanPhase::failed) return {"failed", state.message.value_or("")};
  if (state.phase == ScanPhase::scanning && state.message) return {"regrouping", *state.message};
  if (done) return {"done", itemsText(state.counts.total) + ", " + facesText(state.counts.faces)};
  return {"finding", "Finding faces, " + progressText(state)};
}

}  // namespace ombrel::people
