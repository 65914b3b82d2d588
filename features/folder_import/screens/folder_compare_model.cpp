/*
 * Turns the result of comparing a folder with the library into the texts and rows of a screen, and
 * passes the user's actions on. show picks the folder and compareAgain asks for a comparison,
 * whose answer arrives in a callback and is stored by setComparison. rows builds its list anew on
 * each call from that result, the open classes and the busy flags; bump signals the view that it
 * should ask again. Subfolders are named by their path below the compared folder, with "." for the
 * folder itself.
 */
#include "features/folder_import/screens/folder_compare_model.h"

#include <QLocale>
#include <QUrl>

#include "features/folder_import/scan/folder_walk.h"

namespace ombrel::folder_import {
namespace {

// Groups digits by the default locale, so 1234 reads 1,234 in English. The cast picks one overload
// of toString whatever type int64_t is on the platform.
std::string comparedCount(int64_t count) {
  return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

std::string placeFor(bool isFiles) {
  return isFiles ? "in Files" : "in the library";
}

std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only exactly one takes the singular; zero reads as plural.
std::string filesWord(int64_t count, bool isFiles) {
  if (isFiles) return count == 1 ? "file" : "files";
  return count == 1 ? "photo or video" : "photos and videos";
}

// Appends this folder's own files first, then those of each subfolder in turn. The pointers lead
// into the tree, so they are good only while that comparison is kept.
void filesBelow(const CompareNode& node, CompareClass value, std::vector<const CompareFile*>& out) {
  if (auto it = node.filesByClass.find(value); it != node.filesByClass.end())
    for (const auto& file : it->second)
      out.push_back(&file);
  for (const auto& child : node.children)
    filesBelow(*child, value, out);
}

}  // namespace

std::string compareClassLabel(CompareClass value, bool isFiles) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when one is added. The empty string at the end covers values outside the enum.
  switch (value) {
    case CompareClass::inLibrary:
      return isFiles ? "In Files" : "In the library";
    case CompareClass::notImported:
      return "Not imported";
    case CompareClass::waiting:
      return "Waiting to upload";
    case CompareClass::failed:
      return "Failed";
    case CompareClass::changed:
      return "Changed since upload";
    case CompareClass::trashed:
      return isFiles ? "In Files' trash" : "In the library's trash";
    case CompareClass::removed:
      return isFiles ? "Deleted from Files for good" : "Deleted from the library for good";
    case CompareClass::freed:
      return "Freed by Free up space";
    case CompareClass::gone:
      return "Gone from this computer";
    case CompareClass::ignored:
      return isFiles ? "System files, skipped" : "Other files, not backed up";
  }
  return {};
}

std::string compareHeaderTitle(const CompareNode& node, bool isFiles) {
  const int64_t total = node.presentTotal();
  // Zero has to be handled first, or an empty folder would match the next test and read "All 0".
  if (total == 0) return std::string("No ") + (isFiles ? "files" : "photos and videos") + " here";
  const int64_t in = node.count(CompareClass::inLibrary);
  if (in == total) return "All " + comparedCount(total) + " " + placeFor(isFiles);
  return comparedCount(in) + " of " + comparedCount(total) + " " + placeFor(isFiles);
}

// Builds up to two sentences and may return an empty text. With 5 present and 1 ignored in a photo
// folder, the first is "5 photos and videos on this computer, 1 other file this photo folder
// skips." Ignored files are not mentioned when nothing else is present.
std::string compareHeaderText(const CompareNode& node, bool isFiles) {
  std::vector<std::string> sentences;
  const int64_t total = node.presentTotal();
  if (total > 0) {
    std::string line = comparedCount(total) + " " + filesWord(total, isFiles) + " on this computer";
    const int64_t ignored = node.count(CompareClass::ignored);
    if (!isFiles && ignored >= 1)
      line += ", " + comparedCount(ignored) + " other " + (ignored == 1 ? "file" : "files") +
              " this photo folder skips";
    sentences.push_back(line + ".");
  }
  const int64_t removed = node.count(CompareClass::trashed) + node.count(CompareClass::removed);
  if (removed > 0)
    sentences.push_back(
        "You removed " + comparedCount(removed) + " from " + (isFiles ? "Files" : "the library") +
        ". Their files on this computer are untouched, and adding a folder again does not bring them back.");
  std::string text;
  for (const auto& each : sentences)
    text += (text.empty() ? "" : " ") + each;
  return text;
}

// Sums up a subfolder in one line. With 3 in the library, 2 failed and 1 freed it gives "3 in the
// library, 2 failed, 1 no longer on this computer". A complete folder gets the short "All" form
// instead of the list.
std::string compareFolderLine(const CompareNode& node, bool isFiles) {
  std::vector<std::string> parts;
  if (node.isComplete()) {
    parts.push_back("All " + comparedCount(node.presentTotal()) + " " + placeFor(isFiles));
  } else {
    std::vector<std::string> summary;
    auto add = [&](CompareClass value, const std::string& words) {
      if (node.count(value) > 0) summary.push_back(comparedCount(node.count(value)) + " " + words);
    };
    add(CompareClass::inLibrary, placeFor(isFiles));
    add(CompareClass::notImported, "not imported");
    add(CompareClass::waiting, "waiting");
    add(CompareClass::failed, "failed");
    add(CompareClass::changed, "changed");
    add(CompareClass::trashed, isFiles ? "in Files' trash" : "in the library's trash");
    add(CompareClass::removed, "deleted for good");
    if (!summary.empty()) {
      std::string joined;
      for (const auto& each : summary)
        joined += (joined.empty() ? "" : ", ") + each;
      // The list is empty when no file falls in a class added above, for example when there are
      // only ignored ones. The plain total then keeps the line from being blank.
      parts.push_back(joined);
    } else {
      parts.push_back(comparedCount(node.presentTotal()) + " " + filesWord(node.presentTotal(), isFiles) +
                      " on this computer");
    }
  }
  const int64_t away = node.count(CompareClass::freed) + node.count(CompareClass::gone);
  if (away > 0) parts.push_back(comparedCount(away) + " no longer on this computer");
  std::string line;
  for (const auto& each : parts)
    line += (line.empty() ? "" : ", ") + each;
  return line;
}

// Goes down from the root, at each level into the child that is dir or contains it. For Trip/Rome
// that is the root, Trip, then Trip/Rome. Siblings do not overlap, so the first match is enough.
// Returns null when the tree has no such folder, which can happen after a new comparison, so
// callers must check.
const CompareNode* compareNodeFor(const CompareNode& root, const std::string& dir) {
  const CompareNode* node = &root;
  while (node->dir != dir) {
    const CompareNode* next = nullptr;
    for (const auto& child : node->children)
      if (isAtOrInside(dir, child->dir)) {
        next = child.get();
        break;
      }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

// Actions may be left unset: every method tests the one it needs and does nothing with it when it
// is empty.
FolderCompareModel::FolderCompareModel(Actions actions) : actions_(std::move(actions)) {}

void FolderCompareModel::bump() {
  // Counted up before the signal, so a slot that reads the revision already gets the new one.
  ++revision_;
  Q_EMIT changed();
}

bool FolderCompareModel::isFiles() const {
  // With no folder set, the wording for photos is used.
  return folder_ && folder_->content == FolderContent::files;
}

void FolderCompareModel::setFolder(std::optional<WatchedFolder> folder) {
  folder_ = std::move(folder);
  bump();
}

void FolderCompareModel::show(const QString& id, const QString& dir) {
  nextDir_ = dir.isEmpty() ? "." : dir.toStdString();
  // The subfolder is noted before this return, so opening the same folder again still leads to it
  // while its result and open classes are kept. After a failure without any result, neither
  // condition holds and a new comparison starts.
  if (id.toStdString() == id_ && (comparison_ || loading_)) return;
  id_ = id.toStdString();
  comparison_.reset();
  error_.reset();
  // The keys are subfolder paths of the folder shown before and mean nothing in another one.
  expanded_.clear();
  compareAgain();
}

// Hands the wanted subfolder out once; a second call returns "." until show or openFolder sets
// another.
QString FolderCompareModel::takeDir() {
  QString dir = QString::fromStdString(nextDir_);
  nextDir_ = ".";
  return dir;
}

void FolderCompareModel::compareAgain() {
  if (!actions_.compare || id_.empty()) return;
  // Set before the action is called, so that an action which answers at once still leaves the flag
  // cleared at the end.
  loading_ = true;
  bump();
  const std::string asked = id_;
  actions_.compare(asked, [this, asked](std::optional<FolderComparison> result, std::string error) {
    // The user may have moved to another folder meanwhile, and a late answer must not replace that
    // folder's result. The callback holds a bare pointer to the model, so the model has to outlive
    // the request.
    if (asked != id_) return;
    // A failure keeps the result shown before.
    setComparison(result ? std::move(result) : std::move(comparison_),
                  result ? std::nullopt : std::optional<std::string>(std::move(error)));
  });
}

// Takes its arguments by value because compareAgain may pass the model's own comparison_ back in.
// It is moved out and in again, never onto itself. Any outcome, good or bad, ends the loading
// state.
void FolderCompareModel::setComparison(std::optional<FolderComparison> comparison,
                                       std::optional<std::string> error) {
  comparison_ = std::move(comparison);
  error_ = std::move(error);
  loading_ = false;
  bump();
}

QString FolderCompareModel::title(const QString& dir) const {
  if (dir.isEmpty() || dir == QStringLiteral("."))
    return folder_ ? QString::fromStdString(folder_->displayName) : QStringLiteral("Compare with disk");
  return QString::fromStdString(baseName(dir.toStdString()));
}

// Gives the rows in display order: header, classes of files on this computer or removed, files no
// longer here, subfolders, and ignored files last. Each row is a map whose "kind" tells the view
// how to draw it. The list is empty without a result or when the subfolder is not in the tree.
QVariantList FolderCompareModel::rows(const QString& dirText) const {
  QVariantList out;
  if (!comparison_) return out;
  const std::string dir = dirText.isEmpty() ? "." : dirText.toStdString();
  const CompareNode* node = compareNodeFor(*comparison_->tree, dir);
  if (!node) return out;
  const bool files = isFiles();
  auto row = [](const char* kind) {
    QVariantMap map;
    map["kind"] = QString::fromLatin1(kind);
    return map;
  };
  QVariantMap header = row("header");
  header["title"] = QString::fromStdString(compareHeaderTitle(*node, files));
  header["text"] = QString::fromStdString(compareHeaderText(*node, files));
  if (node->unreadable > 0)
    header["footnote"] = QString::fromStdString(comparedCount(node->unreadable) + " " +
                                                (node->unreadable == 1 ? "folder" : "folders") +
                                                " could not be read, so what they hold is not counted.");
  // The keys for upload, and those for bringing back below, exist only when there is something to
  // act on. Their absence is what the view has to go by.
  if (node->count(CompareClass::notImported) > 0) {
    header["upload"] = QString::fromStdString(
        "Upload the " + comparedCount(node->count(CompareClass::notImported)) + " not imported");
    header["uploading"] = uploading_;
  }
  const int64_t removed = node->count(CompareClass::trashed) + node->count(CompareClass::removed);
  if (removed > 0) {
    header["bringBack"] = QString::fromStdString("Bring back " + comparedCount(removed));
    header["bringingBack"] = bringingBack_;
  }
  // Offered only in a photo folder that is not a one-time import and has at least one file in the
  // library.
  header["freeUp"] = node->count(CompareClass::inLibrary) >= 1 && folder_ && !files && !folder_->oneTime;
  out.push_back(header);

  // Both arms end up as a temporary copy, which the reference keeps alive until the method
  // returns. at is used because this method is const and [] could insert.
  const auto& open = expanded_.count(dir) ? expanded_.at(dir) : std::set<CompareClass>{};
  auto block = [&](CompareClass value) {
    const int64_t count = node->count(value);
    if (count == 0) return;
    QVariantMap line = row("class");
    // The number the view passes back to toggle to open or close this class.
    line["cls"] = int(value);
    line["label"] = QString::fromStdString(compareClassLabel(value, files));
    line["count"] = QString::fromStdString(comparedCount(count));
    line["error"] = value == CompareClass::failed;
    line["expanded"] = open.count(value) > 0;
    if (value == CompareClass::inLibrary && node->sameContent > 0)
      line["second"] = QString::fromStdString(comparedCount(node->sameContent) +
                                              (node->sameContent == 1 ? " holds" : " hold") +
                                              " the same content as another file");
    out.push_back(line);
    // A closed class ends at its heading, so the tree is searched for files only when the class is
    // open.
    if (!open.count(value)) return;
    std::optional<std::pair<std::string, std::string>> link;
    if (value == CompareClass::failed) link = std::pair{"See why they failed", "/diagnostics/uploads"};
    if (value == CompareClass::waiting) link = std::pair{"Open Activity", "/uploads"};
    if (value == CompareClass::trashed && !files) link = std::pair{"Open Trash", "/trash"};
    if (link) {
      QVariantMap linkRow = row("link");
      linkRow["label"] = QString::fromStdString(link->first);
      linkRow["location"] = QString::fromStdString(link->second);
      out.push_back(linkRow);
    }
    std::vector<const CompareFile*> list;
    filesBelow(*node, value, list);
    for (const auto* file : list) {
      QVariantMap fileRow = row("file");
      // Cuts the shown folder and its slash off the path. In Trip, Trip/Rome/c.jpg becomes
      // Rome/c.jpg, shown as the folder part "Rome/" and the name "c.jpg". This holds because
      // filesBelow started at that folder's node.
      std::string shown = dir == "." ? file->path : file->path.substr(dir.size() + 1);
      auto slash = shown.rfind('/');
      fileRow["dirPart"] =
          slash == std::string::npos ? QString() : QString::fromStdString(shown.substr(0, slash + 1));
      fileRow["name"] = QString::fromStdString(slash == std::string::npos ? shown : shown.substr(slash + 1));
      if (file->note)
        fileRow["note"] = QString::fromStdString(
            value == CompareClass::inLibrary ? "Same content as " + *file->note : *file->note);
      // The full path below the compared folder, not the shortened one, since reveal puts it after
      // the root.
      fileRow["path"] = QString::fromStdString(file->path);
      // Freed and gone files are no longer on disk, so there is nothing to reveal.
      fileRow["reveal"] = value != CompareClass::freed && value != CompareClass::gone;
      out.push_back(fileRow);
    }
  };
  // Depends on the order of the enum: freed, gone and ignored have rows of their own further down
  // and must stay after removed, or they would appear twice.
  for (int i = 0; i <= int(CompareClass::removed); ++i)
    block(CompareClass(i));
  if (node->count(CompareClass::freed) + node->count(CompareClass::gone) > 0) {
    QVariantMap section = row("section");
    section["title"] = QStringLiteral("In the library, no longer on this computer");
    out.push_back(section);
    block(CompareClass::freed);
    block(CompareClass::gone);
  }
  bool first = true;
  for (const auto& child : node->children) {
    // Skips a subfolder with nothing to report. Ignored files alone do not earn it a row, but a
    // folder that could not be read does.
    if (child->presentTotal() + child->count(CompareClass::freed) + child->count(CompareClass::gone) +
            child->unreadable <=
        0)
      continue;
    // The heading is added with the first subfolder shown, so it does not appear above an empty
    // list.
    if (first) {
      QVariantMap section = row("section");
      section["title"] = QStringLiteral("Subfolders");
      out.push_back(section);
      first = false;
    }
    QVariantMap folderRow = row("folder");
    folderRow["title"] = QString::fromStdString(baseName(child->dir));
    folderRow["second"] = QString::fromStdString(compareFolderLine(*child, files));
    folderRow["dir"] = QString::fromStdString(child->dir);
    out.push_back(folderRow);
  }
  if (node->count(CompareClass::ignored) > 0) {
    out.push_back(row("gap"));
    block(CompareClass::ignored);
  }
  return out;
}

void FolderCompareModel::toggle(const QString& dir, int value) {
  auto& open = expanded_[dir.isEmpty() ? "." : dir.toStdString()];
  auto cls = CompareClass(value);
  // erase returns 0 when the class was not open, and only then is it inserted; so each call flips
  // the state.
  if (!open.erase(cls)) open.insert(cls);
  bump();
}

void FolderCompareModel::openFolder(const QString& dir) {
  // Kept for takeDir as well as put in the address. Encoding turns 2024/May into 2024%2FMay, and
  // keeps characters such as & or # from ending the value early.
  nextDir_ = dir.toStdString();
  if (actions_.open)
    actions_.open("/settings/folders/compare/" + id_ +
                  "?dir=" + QString::fromUtf8(QUrl::toPercentEncoding(dir)).toStdString());
}

void FolderCompareModel::openLocation(const QString& location) {
  if (actions_.open) actions_.open(location.toStdString());
}

void FolderCompareModel::reveal(const QString& relativePath) {
  if (!comparison_ || !actions_.reveal) return;
  actions_.reveal(comparison_->root + "/" + relativePath.toStdString());
}

void FolderCompareModel::uploadNotImported(const QString& dirText) {
  // Stops a second press while an upload is being queued. The flag is cleared only in the
  // callback, so the action has to call it on failure too.
  if (!comparison_ || uploading_ || !actions_.queueMissing) return;
  const std::string dir = dirText.isEmpty() ? "." : dirText.toStdString();
  const CompareNode* node = compareNodeFor(*comparison_->tree, dir);
  if (!node) return;
  std::vector<const CompareFile*> list;
  // Collects the files of all subfolders as well. The paths are built as strings of their own, so
  // they do not depend on the tree the pointers lead into.
  filesBelow(*node, CompareClass::notImported, list);
  std::vector<std::string> paths;
  for (const auto* file : list)
    paths.push_back(comparison_->root + "/" + file->path);
  uploading_ = true;
  bump();
  actions_.queueMissing(id_, paths, [this] {
    uploading_ = false;
    // Compares afresh, since the files just queued should no longer count as not imported.
    compareAgain();
  });
}

void FolderCompareModel::bringBack(const QString& dirText) {
  if (!comparison_ || bringingBack_ || !actions_.bringBack) return;
  const std::string dir = dirText.isEmpty() ? "." : dirText.toStdString();
  bringingBack_ = true;
  bump();
  // No path stands for the whole folder; otherwise the subfolder's full path is passed. Unlike the
  // upload, no list of files is made here, so the action works from the folder alone.
  actions_.bringBack(id_, dir == "." ? std::nullopt : std::optional(comparison_->root + "/" + dir), [this] {
    bringingBack_ = false;
    compareAgain();
  });
}

}  // namespace ombrel::folder_import
