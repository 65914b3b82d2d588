#pragma once

// The Clean up page and the settings row that leads to it: the figures arrive from the library, the
// watched folders and Check files, each unknown until it has a value; the page redraws as each comes.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/cleanup/review/hub_texts.h"

namespace ombrel::cleanup {

class CheckFilesController;

QVariantMap cleanupHubView(const HubFacts& facts);

class CleanupHubModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
  Q_PROPERTY(QString rowSubtitle READ rowSubtitle NOTIFY changed)

 public:
  struct Actions {
    std::function<void(const std::string& route)> open;
    // The page is the current route of a shown branch.
    std::function<bool()> claimActive;
  };
  CleanupHubModel(CheckFilesController* check, Actions actions);

  QVariantMap view() const { return view_; }
  QString rowSubtitle() const;

  void setOnPhone(bool onPhone);
  void setRemoved(std::optional<int64_t> count, std::optional<int64_t> bytes);
  void setFreeable(std::optional<int64_t> total, std::map<std::string, int64_t> byFolder);
  void setFolders(std::vector<HubFolder> folders);
  void setNear(std::optional<int64_t> groups, std::optional<int64_t> bytes);
  void setLargest(std::optional<int64_t> bytes);
  const HubFacts& facts() const { return facts_; }

  Q_INVOKABLE void open(const QString& route);
  Q_INVOKABLE bool claimActive() const;
  // Files dropped on the page open Check files with them, while the page is the one in front.
  Q_INVOKABLE void dropUrls(const QVariantList& urls);

 Q_SIGNALS:
  void changed();

 private:
  void refresh();

  CheckFilesController* check_;
  Actions actions_;
  HubFacts facts_;
  std::optional<std::map<std::string, int64_t>> byFolder_;
  QVariantMap view_;
};

}  // namespace ombrel::cleanup
