/*
 * Turns a card's record, an import's state and a copy's size into the lines the user reads. The
 * functions keep no state and take the current time as an argument. Digit grouping and month names
 * follow the default QLocale, while the words around them are fixed English.
 */
#include "features/camera/cable/card_texts.h"

#include <QDateTime>
#include <QLocale>

#include "core/ui/relative_time.h"
#include "core/ui/size_format.h"

namespace ombrel::camera {

namespace {

// In a US English locale 12345 becomes "12,345".
std::string grouped(int64_t count) {
  return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

}  // namespace

std::string cardLastImportText(const std::optional<CardRecord>& record, int64_t nowMs) {
  if (!record || !record->lastMs) return "Nothing imported yet";
  const int64_t d = daysBetween(*record->lastMs, nowMs);
  std::string day;
  // A negative difference also reads as today; from 2 days on the date is shown.
  if (d <= 0)
    day = "today";
  else if (d == 1)
    day = "yesterday";
  else
    day =
        QLocale()
            .toString(QDateTime::fromMSecsSinceEpoch(*record->lastMs).toLocalTime(), QStringLiteral("d MMM"))
            .toStdString();
  // A record with a time but no count reads as "nothing new". An import of 12 files one day ago
  // gives "Last time yesterday, 12 new".
  const int64_t count = record->lastCount.value_or(0);
  const std::string counted = count == 0 ? "nothing new" : std::to_string(count) + " new";
  return "Last time " + day + ", " + counted;
}

CardRowText cardRowText(const CardImportState& shown, const std::string& idleText) {
  switch (shown.step) {
    case CardStep::idle:
      return {.text = idleText, .importButton = true};
    case CardStep::looking:
      return {.text = "Looking at what it holds", .bar = true};
    case CardStep::copying:
      // With 30 of 120 done the progress is 0.25. A total of 0 leaves it empty, which avoids the
      // division and shows a bar without a value.
      return {.text = "Copying " + grouped(shown.done) + " of " + grouped(shown.total),
              .bar = true,
              .progress = shown.total > 0 ? std::optional<double>(static_cast<double>(shown.done) /
                                                                  static_cast<double>(shown.total))
                                          : std::nullopt};
    case CardStep::done:
      return {.text = shown.added == 0 ? "Nothing new" : grouped(shown.added) + " new, the card can come out",
              .importButton = true};
    case CardStep::failed:
      return {.text = shown.message.value_or("That did not work"), .importButton = true, .error = true};
  }
  // Reached only by a step value outside the cases above; it is shown as idle.
  return {.text = idleText, .importButton = true};
}

std::string cardCopyTitle(int64_t count, const std::string& name) {
  return "Copy " + grouped(count) + " photos and videos from " + name + "?";
}

std::string cardCopyText(int64_t bytes) {
  return "That is " + formatBytes(bytes) +
         ". They are copied into the app first and upload from there, so the card can come out once the copy "
         "is through. Nothing on the camera or card changes.";
}

}  // namespace ombrel::camera
