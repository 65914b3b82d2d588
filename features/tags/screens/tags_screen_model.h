#pragma once

// The tags screen's state: the library's tags filtered as typed, and the rename and removal runs with
// their progress, toasts and undo entries.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/tags/data/tag_providers.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace ombrel {

class TagsScreenModel : public QObject {
  Q_OBJECT
  // "loading", "failed", "empty" or "list".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY changed)
  // [{name, count}] of the tags the filter keeps.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool editRunning READ editRunning NOTIFY progressChanged)
  Q_PROPERTY(double editProgress READ editProgress NOTIFY progressChanged)
  Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

 public:
  // `openTag`: leads to the tag's photos (the router's /tags/photos with the tag).
  TagsScreenModel(ProviderContainer& container, std::function<void(const TagCount&)> openTag,
                  QObject* parent = nullptr);
  ~TagsScreenModel() override;

  QString phase() const { return phase_; }
  QString filterText() const { return filter_; }
  void setFilterText(const QString& text);
  QVariantList rows() const { return rows_; }
  bool editRunning() const { return running_; }
  double editProgress() const { return total_ > 0 ? double(done_) / double(total_) : -1; }
  QString progressText() const;

  Q_INVOKABLE void retry();
  Q_INVOKABLE void open(int row);
  Q_INVOKABLE void rename(int row, QObject* context);
  Q_INVOKABLE void remove(int row, QObject* context);

 Q_SIGNALS:
  void changed();
  void progressChanged();

 private:
  friend struct TagEditRun;
  void rebuild();
  void setProgress(bool running, int64_t done, int64_t total);

  ProviderContainer& container_;
  std::function<void(const TagCount&)> openTag_;
  QString phase_ = QStringLiteral("loading");
  QString filter_;
  TagCounts tags_;
  std::vector<TagCount> shown_;
  QVariantList rows_;
  bool running_ = false;
  int64_t done_ = 0;
  int64_t total_ = 0;
  Subscription subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
