#pragma once

#include "features/folder_import/compare/folder_comparison.h"

#include <QObject>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel::folder_import {

// The words of the comparison page for one directory node.
std::string compareClassLabel(CompareClass value, bool isFiles);
std::string compareHeaderTitle(const CompareNode& node, bool isFiles);
std::string compareHeaderText(const CompareNode& node, bool isFiles);
std::string compareFolderLine(const CompareNode& node, bool isFiles);
// The node of `dir` in the tree, or none when nothing of it was filed.
const CompareNode* compareNodeFor(const CompareNode& root, const std::string& dir);

// The comparison screen's state: one comparison of one watched folder, shown a directory per page. Each page
// keeps its own directory; they share the comparison and the open classes per directory.
class FolderCompareModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)

 public:
  struct Actions {
    // Runs the comparison; `done` gets the result or the failure's sentence (empty for another error).
    std::function<void(const std::string& id,
                       std::function<void(std::optional<FolderComparison>, std::string error)> done)>
        compare;
    // Queues the given files; `done` when it ended.
    std::function<void(const std::string& id, const std::vector<std::string>& paths,
                       std::function<void()> done)>
        queueMissing;
    // Imports the given part again (none: the whole folder); `done` when it ended.
    std::function<void(const std::string& id, std::optional<std::string> path, std::function<void()> done)>
        bringBack;
    std::function<void(const std::string& path)> reveal;
    std::function<void(const std::string& location)> open;
  };

  explicit FolderCompareModel(Actions actions);

  // The folder's facts the words depend on.
  void setFolder(std::optional<WatchedFolder> folder);
  // Shows this folder's comparison from now on and makes the next page show `dir`.
  Q_INVOKABLE void show(const QString& id, const QString& dir);
  // The directory the page being opened shows.
  Q_INVOKABLE QString takeDir();
  Q_INVOKABLE void compareAgain();
  Q_INVOKABLE QString title(const QString& dir) const;
  Q_INVOKABLE QVariantList rows(const QString& dir) const;
  Q_INVOKABLE void toggle(const QString& dir, int value);
  Q_INVOKABLE void openFolder(const QString& dir);
  Q_INVOKABLE void openLocation(const QString& location);
  Q_INVOKABLE void reveal(const QString& relativePath);
  Q_INVOKABLE void uploadNotImported(const QString& dir);
  Q_INVOKABLE void bringBack(const QString& dir);

  const std::string& folderId() const { return id_; }
  int revision() const { return revision_; }
  bool loading() const { return loading_; }
  QString error() const { return QString::fromStdString(error_.value_or("")); }
  bool hasResult() const { return comparison_.has_value(); }
  bool failed() const { return error_.has_value(); }
  void setComparison(std::optional<FolderComparison> comparison, std::optional<std::string> error);

 Q_SIGNALS:
  void changed();

 private:
  void bump();
  bool isFiles() const;

  Actions actions_;
  std::string id_;
  std::string nextDir_ = ".";
  std::optional<WatchedFolder> folder_;
  std::optional<FolderComparison> comparison_;
  std::optional<std::string> error_;
  bool loading_ = false;
  bool uploading_ = false;
  bool bringingBack_ = false;
  std::map<std::string, std::set<CompareClass>> expanded_;
  int revision_ = 0;
};

}  // namespace ombrel::folder_import
