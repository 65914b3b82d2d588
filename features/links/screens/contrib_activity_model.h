#pragma once
// The contribution rows among the activity sections: the files of each live link still marked new, and
// what waits for review under each link, live or ended. A tap opens the matching sheet.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "features/links/contrib/contrib_inbox.h"
#include "features/links/state/link_providers.h"

namespace ombrel {

struct ContribActivityHandlers {
  std::function<void(const links::LinkRecord& record)> openUnreviewed;
  std::function<void(const std::string& linkId)> openReview;
};

class ContribActivityModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  // Each {key, title, subtitle}.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

 public:
  explicit ContribActivityModel(ContribActivityHandlers handlers, QObject* parent = nullptr);

  void setLinks(std::optional<SharedLinks> links);
  void setPending(std::map<std::string, ContribBatch> pending);
  void setUnreviewed(UnreviewedFiles files);

  bool shown() const { return !pending_.empty() || !unreviewed_.empty(); }
  QVariantList rows() const;

  // The rows are read only while a page shows them.
  Q_INVOKABLE void watch(bool on) { Q_EMIT watchWanted(on); }
  Q_INVOKABLE void open(const QString& key);

 Q_SIGNALS:
  void changed();
  void watchWanted(bool on);

 private:
  const links::LinkRecord* live(const std::string& linkId) const;

  ContribActivityHandlers handlers_;
  std::optional<SharedLinks> links_;
  std::map<std::string, ContribBatch> pending_;
  UnreviewedFiles unreviewed_;
};

}  // namespace ombrel
