#pragma once
// The shared links page's state: every link with its facts, problems and what visitors sent, the
// bucket's last problem and its test. It only reads; the rows' taps and menus run the link's actions.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "features/links/state/link_providers.h"
#include "features/links/state/link_state_queries.h"
#include "features/links/state/link_texts.h"

namespace ombrel {

// What the page's controls do; the wiring runs them over the app's actions and dialogs.
struct SharedLinksHandlers {
  std::function<void(const links::LinkRecord& record, const std::string& action)> act;
  std::function<void(const std::string& linkId)> openDetails;
  std::function<void()> testBucket;
  std::function<void(links::LinkProblem problem, std::optional<std::string> code)> troubleTest;
  std::function<void()> retry;
  std::function<int64_t()> nowMs;
};

class SharedLinksModel : public QObject {
  Q_OBJECT
  // "needsBucket", "error", "loading", "empty" or "list".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool troubleShown READ troubleShown NOTIFY changed)
  Q_PROPERTY(QString troubleTitle READ troubleTitle NOTIFY changed)
  Q_PROPERTY(QString troubleSubtitle READ troubleSubtitle NOTIFY changed)
  Q_PROPERTY(QString bucketTitle READ bucketTitle NOTIFY changed)
  Q_PROPERTY(QString bucketSubtitle READ bucketSubtitle NOTIFY changed)

 public:
  explicit SharedLinksModel(SharedLinksHandlers handlers, QObject* parent = nullptr);

  // None while loading.
  void setLinks(std::optional<SharedLinks> links);
  void setLinksFailed(std::exception_ptr error);
  void setHasHost(bool hasHost);
  void setBucketState(const LinkBucketState& state);
  void setBucketFacts(bool onHetzner, std::optional<std::string> bucketName);
  void setAlbumNames(AlbumNames names);
  // The contributions waiting for review, by link id.
  void setWaiting(std::map<std::string, ContribBatch> waiting);

  QString body() const;
  QString errorText() const { return errorText_; }
  QVariantList rows() const;
  bool troubleShown() const { return bucket_.trouble.has_value(); }
  QString troubleTitle() const;
  QString troubleSubtitle() const;
  QString bucketTitle() const;
  QString bucketSubtitle() const;

  // "copy", "share", "qr", "details" or "withdraw".
  Q_INVOKABLE void watch(bool on) { Q_EMIT watchWanted(on); }
  Q_INVOKABLE void act(const QString& linkId, const QString& action);
  Q_INVOKABLE void tapRow(const QString& linkId);
  Q_INVOKABLE void tapTrouble();
  Q_INVOKABLE void testBucket();
  Q_INVOKABLE void retry();

 Q_SIGNALS:
  void changed();
  // The page shows or went: the watched values are needed only while it shows.
  void watchWanted(bool on);

 private:
  const links::LinkRecord* recordOf(const QString& id) const;

  SharedLinksHandlers handlers_;
  std::optional<SharedLinks> links_;
  bool failed_ = false;
  QString errorText_;
  bool hasHost_ = false;
  LinkBucketState bucket_;
  bool onHetzner_ = false;
  std::optional<std::string> bucketName_;
  AlbumNames names_;
  std::map<std::string, ContribBatch> waiting_;
};

}  // namespace ombrel
