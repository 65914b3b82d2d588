/*
 * Carries a large drop through its confirmation dialog: LargeFilesDrop goes in,
 * LargeFilesDropWords is derived from it and the two ticks, and LargeFilesAnswer comes out.
 * LargeFilesDropView offers the derived words to QML as read-only properties; only the ticks can
 * be written, and a single signal announces every change.
 */
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace ombrel::folder_import {

// One dropped folder that may be uploaded as one zip: the archive's name and the free space of the disk
// that would hold it (none when unknown).
struct ZipOffer {
  std::string name;
  // None does not block the zip, whereas 0 does, since the estimated need is above zero.
  std::optional<int64_t> freeBytes;
};

// What a large drop into Files holds.
struct LargeFilesDrop {
  int64_t files = 0;
  int64_t bytes = 0;
  // Part of `files` and `bytes`, not added to them: 10 files with 4 generated leave 6 when
  // skipped, so neither value may exceed its total.
  int64_t generatedFiles = 0;
  int64_t generatedBytes = 0;
  // Above zero, the dialog says that these files are copied into the app, unless the zip is
  // chosen. The number shown is not reduced by skipping.
  int64_t looseFiles = 0;
  std::optional<ZipOffer> zip;
};

// `asZip` is filled from zipChosen, so a tick overruled by a blocker comes out as false.
struct LargeFilesAnswer {
  bool asZip = false;
  bool skipGenerated = false;
  bool operator==(const LargeFilesAnswer&) const = default;
};

// Everything the large-files dialog shows for a drop and its two ticks.
struct LargeFilesDropWords {
  // What remains after skipping, if that is ticked; the drop itself keeps the full numbers.
  int64_t count = 0;
  int64_t bytes = 0;
  bool zipChosen = false;
  std::string title;
  std::string countLine;
  std::string reading;
  bool manySmallHint = false;
  bool zipFasterHint = false;
  bool zipRow = false;
  // False while zipRow is true means that the row is shown but blocked; zipNote then holds the
  // reason and zipNoteIsError is set.
  bool zipUsable = false;
  std::string zipNote;
  bool zipNoteIsError = false;
  bool skipRow = false;
  std::string skipLabel;
  std::string skipNote;
  std::string mainButton;
};

// Compared with the estimated size of the zip, not with the bytes of the files; an estimate of
// exactly this value still passes.
inline constexpr int64_t kMaxZipBytes = 83'886'080'000;

LargeFilesDropWords largeFilesDropWords(const LargeFilesDrop& drop, bool asZip, bool skipGenerated);

// The dialog's state for QML: the drop, the two ticks and the words they make.
class LargeFilesDropView : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool asZip READ asZip WRITE setAsZip NOTIFY changed)
  Q_PROPERTY(bool skipGenerated READ skipGenerated WRITE setSkipGenerated NOTIFY changed)
  Q_PROPERTY(bool zipChosen READ zipChosen NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
  Q_PROPERTY(QString reading READ reading NOTIFY changed)
  Q_PROPERTY(bool manySmallHint READ manySmallHint NOTIFY changed)
  Q_PROPERTY(bool zipFasterHint READ zipFasterHint NOTIFY changed)
  Q_PROPERTY(bool zipRow READ zipRow NOTIFY changed)
  Q_PROPERTY(bool zipUsable READ zipUsable NOTIFY changed)
  Q_PROPERTY(QString zipNote READ zipNote NOTIFY changed)
  Q_PROPERTY(bool zipNoteIsError READ zipNoteIsError NOTIFY changed)
  Q_PROPERTY(bool skipRow READ skipRow NOTIFY changed)
  Q_PROPERTY(QString skipLabel READ skipLabel NOTIFY changed)
  Q_PROPERTY(QString skipNote READ skipNote NOTIFY changed)
  Q_PROPERTY(QString mainButton READ mainButton NOTIFY changed)

 public:
  // Computes the words at once, so the getters are valid before any tick is touched.
  explicit LargeFilesDropView(LargeFilesDrop drop, QObject* parent = nullptr);

  bool asZip() const { return asZip_; }
  bool skipGenerated() const { return skipGenerated_; }
  void setAsZip(bool on);
  void setSkipGenerated(bool on);
  // Can be false while asZip() is true: that one is the tick, this one what will happen.
  bool zipChosen() const { return words_.zipChosen; }
  QString title() const { return QString::fromStdString(words_.title); }
  QString countLine() const { return QString::fromStdString(words_.countLine); }
  QString reading() const { return QString::fromStdString(words_.reading); }
  bool manySmallHint() const { return words_.manySmallHint; }
  bool zipFasterHint() const { return words_.zipFasterHint; }
  bool zipRow() const { return words_.zipRow; }
  bool zipUsable() const { return words_.zipUsable; }
  QString zipNote() const { return QString::fromStdString(words_.zipNote); }
  bool zipNoteIsError() const { return words_.zipNoteIsError; }
  bool skipRow() const { return words_.skipRow; }
  QString skipLabel() const { return QString::fromStdString(words_.skipLabel); }
  QString skipNote() const { return QString::fromStdString(words_.skipNote); }
  QString mainButton() const { return QString::fromStdString(words_.mainButton); }
  // What the main button closes the dialog with.
  LargeFilesAnswer answer() const { return {words_.zipChosen, skipGenerated_}; }

 Q_SIGNALS:
  // Shared by all the properties, because one tick can alter the title, the notes and the button
  // together.
  void changed();

 private:
  // Must follow every change to a tick; otherwise words_ and answer() would describe the earlier
  // choice.
  void rebuild();
  LargeFilesDrop drop_;
  bool asZip_ = false;
  bool skipGenerated_ = false;
  LargeFilesDropWords words_;
};

}  // namespace ombrel::folder_import
