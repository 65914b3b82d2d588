/*
 * Derives the texts and flags of the large-drop dialog from the drop and its two ticks.
 * largeFilesDropWords() computes them without side effects, and LargeFilesDropView runs it again
 * in full whenever a tick changes, so title, hints and button agree with one another. The zip tick
 * is only a wish: it takes effect when a zip is on offer and nothing blocks it.
 */
#include "features/folder_import/drops/large_files_drop.h"

#include "core/ui/size_format.h"
#include "core_crypto/src/chunked_file.h"
#include "core_sync/src/oplog/sync_progress.h"
#include "features/folder_import/drops/drop_target.h"

namespace ombrel::folder_import {

LargeFilesDropWords largeFilesDropWords(const LargeFilesDrop& drop, bool asZip, bool skipGenerated) {
  LargeFilesDropWords words;
  const int64_t n = skipGenerated ? drop.files - drop.generatedFiles : drop.files;
  const int64_t b = skipGenerated ? drop.bytes - drop.generatedBytes : drop.bytes;
  words.count = n;
  words.bytes = b;
  // True for an average below 1 MiB; the test of n also prevents a division by zero when skipping
  // leaves no files.
  const bool manySmall = n >= 1 && static_cast<double>(b) / static_cast<double>(n) < 1'048'576.0;
  // An estimate that grows with the number of files: 1,000 files of 5,000,000 bytes together give
  // 6,100,098.
  const int64_t zipBytes = b + 1100 * n + 98;
  // Room for the zip and its encrypted form side by side.
  const int64_t need = zipBytes + crypto::chunkedCipherLength(zipBytes);
  std::optional<std::string> blocker;
  // The size limit comes first and holds whatever the disk has; unknown free space does not block.
  if (zipBytes > kMaxZipBytes)
    blocker = "Not possible here: one upload holds at most " + formatBytes(kMaxZipBytes) + ".";
  else if (drop.zip && drop.zip->freeBytes && *drop.zip->freeBytes < need)
    blocker = "Not possible here: it needs up to " + formatBytesOrZero(need) + " free and the disk has " +
              formatBytesOrZero(*drop.zip->freeBytes) + ".";
  // Skipping generated folders shrinks the estimate and can lift a blocker, so a tick set earlier
  // may take effect then.
  words.zipChosen = asZip && drop.zip && !blocker;

  words.title = words.zipChosen ? "Upload " + drop.zip->name + "?"
                                : "Add " + sync::groupedCount(n) + " files to Files?";
  words.countLine = sync::groupedCount(n) + " files, " + formatBytesOrZero(b) + ".";
  if (words.zipChosen)
    words.reading =
        "One zip is built in the app first, then uploaded, then removed. Keep the folder in place until the "
        "zip "
        "is ready. Nothing in it is changed.";
  else if (drop.looseFiles > 0)
    words.reading =
        "Folders are read from where they are, so keep them in place until the upload is through. The " +
        sync::groupedCount(drop.looseFiles) + " loose files are copied into the app until then.";
  else
    words.reading =
        "They are read from where they are. Keep the folder in place until the upload is through. Nothing in "
        "it "
        "is changed.";
  words.manySmallHint = manySmall && !words.zipChosen;
  words.zipFasterHint = drop.zip && !blocker && n > 20'000 && !words.zipChosen;
  words.zipRow = drop.zip.has_value();
  words.zipUsable = words.zipRow && !blocker;
  if (words.zipRow) {
    if (blocker) {
      words.zipNote = *blocker;
      words.zipNoteIsError = true;
    } else {
      words.zipNote =
          drop.zip->name + " needs up to " + formatBytesOrZero(need) + " free until it has uploaded";
      if (drop.zip->freeBytes) words.zipNote += ", the disk has " + formatBytesOrZero(*drop.zip->freeBytes);
      words.zipNote += ".\nA zip cannot be browsed in Files or matched file by file by Check files.";
    }
  }
  // Judged by the drop and not by the reduced count, so the row stays visible, and can be
  // unticked, after skipping.
  words.skipRow = drop.generatedFiles > 0;
  if (words.skipRow) {
    words.skipLabel = "Skip generated folders, " + sync::groupedCount(drop.generatedFiles) + " files";
    words.skipNote =
        "node_modules, __pycache__, .venv, venv, build, dist, target, .gradle, Pods, DerivedData";
  }
  words.mainButton = words.zipChosen ? "Zip and upload" : "Add them";
  return words;
}

LargeFilesDropView::LargeFilesDropView(LargeFilesDrop drop, QObject* parent)
    : QObject(parent), drop_(std::move(drop)) {
  rebuild();
}

void LargeFilesDropView::setAsZip(bool on) {
  // An unchanged value sends no signal, which keeps a two-way QML binding from looping.
  if (on == asZip_) return;
  asZip_ = on;
  rebuild();
}

void LargeFilesDropView::setSkipGenerated(bool on) {
  if (on == skipGenerated_) return;
  skipGenerated_ = on;
  rebuild();
}

void LargeFilesDropView::rebuild() {
  // Replaced before the signal, because handlers read the new words through the getters.
  words_ = largeFilesDropWords(drop_, asZip_, skipGenerated_);
  Q_EMIT changed();
}

}  // namespace ombrel::folder_import
