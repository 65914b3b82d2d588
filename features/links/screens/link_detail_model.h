/*
 * Declares the state behind the page and the callbacks it is given. Outside code feeds values in
 * through the setters, QML reads the properties, and a single changed signal tells it to read all
 * of them again. linkId_ and links_ are the inputs from which pick derives record_, so neither may
 * change without calling it. Calls from the page go to LinkActions made for that record or to a
 * handler, while switches_ and checking_ track what still runs.
 */
#pragma once
// One link's page: what it shares, the ways to send it, its switches with the value a running change
// shows, the check as a browser would ask, its last sync and its withdrawal. Every change runs through
// the link's actions; the page follows the watched records.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core_links/src/access/link_checker.h"
#include "features/links/actions/link_actions.h"
#include "features/links/state/link_providers.h"
#include "features/links/state/link_state_queries.h"
#include "features/links/state/link_switches.h"
#include "features/links/state/link_texts.h"

namespace ombrel {

// Callbacks the owner fills in. Each is tested before it is called, so an empty one turns its part
// of the page off; without nowMs the time is taken as 0.
struct LinkDetailHandlers {
  // Called anew for each action or switch, with the record held at that moment, so none starts
  // from an older one.
  std::function<LinkActions(const links::LinkRecord& record)> actionsFor;
  // Gets its own copy of the config, so the record may change while the check waits.
  std::function<QCoro::Task<links::LinkCheckResult>(links::LinkConfig config)> check;
  // Both empty for a plain test; from showPolicy they carry the last check's problem and the
  // provider's words.
  std::function<void(std::optional<links::LinkProblem> problem, std::optional<std::string> detail)>
      testBucket;
  // The contribution rows' review sheets.
  std::function<void(const std::string& linkId)> review;
  std::function<void(const links::LinkRecord& record)> reviewUnreviewed;
  std::function<int64_t()> nowMs;
};

class LinkDetailModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString linkId READ linkId WRITE setLinkId NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool gone READ gone NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString scopeText READ scopeText NOTIFY changed)
  Q_PROPERTY(QString factsText READ factsText NOTIFY changed)
  Q_PROPERTY(QString skippedText READ skippedText NOTIFY changed)
  Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool originalsShown READ originalsShown NOTIFY changed)
  Q_PROPERTY(QString originalsNote READ originalsNote NOTIFY changed)
  Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
  Q_PROPERTY(bool detailsShown READ detailsShown NOTIFY changed)
  Q_PROPERTY(QString detailsNote READ detailsNote NOTIFY changed)
  Q_PROPERTY(bool placeShown READ placeShown NOTIFY changed)
  Q_PROPERTY(bool placeEnabled READ placeEnabled NOTIFY changed)
  Q_PROPERTY(QString placeNote READ placeNote NOTIFY changed)
  Q_PROPERTY(bool addShown READ addShown NOTIFY changed)
  Q_PROPERTY(bool addEnabled READ addEnabled NOTIFY changed)
  Q_PROPERTY(QString addNote READ addNote NOTIFY changed)
  Q_PROPERTY(bool testBucketShown READ testBucketShown NOTIFY changed)
  Q_PROPERTY(bool autoShown READ autoShown NOTIFY changed)
  Q_PROPERTY(bool autoValue READ autoValue NOTIFY changed)
  Q_PROPERTY(bool autoEnabled READ autoEnabled NOTIFY changed)
  Q_PROPERTY(QString autoNote READ autoNote NOTIFY changed)
  Q_PROPERTY(QString contribText READ contribText NOTIFY changed)
  Q_PROPERTY(QString contribNote READ contribNote NOTIFY changed)
  Q_PROPERTY(QString unreviewedText READ unreviewedLine NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(QString checkError READ checkError NOTIFY changed)
  // Each {mark: "tick", "cross", "dash" or "", text, tone: "normal", "error" or "note"}.
  Q_PROPERTY(QVariantList checkLines READ checkLines NOTIFY changed)
  Q_PROPERTY(bool checkOffersPolicy READ checkOffersPolicy NOTIFY changed)
  Q_PROPERTY(QString syncText READ syncText NOTIFY changed)
  Q_PROPERTY(QString lastTryText READ lastTryLine NOTIFY changed)

 public:
  explicit LinkDetailModel(LinkDetailHandlers handlers, QObject* parent = nullptr);
  // Running coroutines hold a copy of this flag and leave the model alone once it is false.
  ~LinkDetailModel() override { *alive_ = false; }

  // nullopt means not loaded yet, which loading() reports; a list without the live link makes
  // gone() true.
  void setLinks(std::optional<SharedLinks> links);
  void setAlbumNames(AlbumNames names);
  void setBucketState(const LinkBucketState& state);
  void setBucketFacts(bool onHetzner, std::optional<std::string> bucketName);
  // What waits for review, by link.
  void setWaiting(std::map<std::string, ContribBatch> pending);
  // The files still marked new, by link.
  void setUnreviewed(UnreviewedFiles files);

  QString linkId() const { return QString::fromStdString(linkId_); }
  void setLinkId(const QString& id);
  bool loading() const { return !links_; }
  bool gone() const { return links_ && !record_; }
  QString title() const;
  QString scopeText() const;
  QString factsText() const;
  QString skippedText() const;
  bool hasPassword() const { return record_ && record_->config.salt.has_value(); }
  bool busy() const { return switches_.busy(); }
  bool originalsShown() const;
  QString originalsNote() const;
  QString expiryText() const;
  bool detailsShown() const;
  QString detailsNote() const;
  bool placeShown() const;
  bool placeEnabled() const;
  QString placeNote() const;
  bool addShown() const;
  bool addEnabled() const;
  QString addNote() const;
  bool testBucketShown() const;
  bool autoShown() const;
  // autoShown tells whether the row is there, this whether its switch is on.
  bool autoValue() const { return switches_.shown("auto", storedFlag("auto")); }
  bool autoEnabled() const;
  QString autoNote() const;
  QString contribText() const;
  QString contribNote() const;
  QString unreviewedLine() const;
  bool checking() const { return checking_; }
  QString checkError() const { return QString::fromStdString(checkError_); }
  QVariantList checkLines() const;
  bool checkOffersPolicy() const;
  QString syncText() const;
  QString lastTryLine() const;

  Q_INVOKABLE void watch(bool on) { Q_EMIT watchWanted(on); }
  Q_INVOKABLE void changeTitle();
  Q_INVOKABLE void openLink();
  Q_INVOKABLE void copyLink();
  Q_INVOKABLE void shareLink();
  Q_INVOKABLE void showQr();
  Q_INVOKABLE void changePassword();
  Q_INVOKABLE void removePassword();
  Q_INVOKABLE void changeExpiry();
  Q_INVOKABLE void switchOriginals(bool on);
  Q_INVOKABLE void switchDetails(bool on);
  Q_INVOKABLE void switchPlace(bool on);
  Q_INVOKABLE void switchAdd(bool on);
  Q_INVOKABLE void switchAuto(bool on);
  Q_INVOKABLE void testBucket();
  Q_INVOKABLE void showPolicy();
  Q_INVOKABLE void review();
  Q_INVOKABLE void reviewUnreviewed();
  Q_INVOKABLE void runCheck();
  Q_INVOKABLE void syncNow();
  Q_INVOKABLE void withdraw();

 Q_SIGNALS:
  void changed();
  // The page shows or went: the watched values are needed only while it shows.
  void watchWanted(bool on);
  // The link was withdrawn from here: the page goes.
  void closeWanted();

 private:
  // Must run after every change of linkId_ or links_; it also drops a stale check and emits
  // changed.
  void pick();
  void detached(std::function<QCoro::Task<>(LinkActions)> action);
  // key is one of "originals", "details", "place", "add" and "auto", as storedFlag knows them.
  void switchChange(const std::string& key, bool value, std::function<QCoro::Task<>(LinkActions)> change);
  bool storedFlag(const std::string& key) const;

  LinkDetailHandlers handlers_;
  std::string linkId_;
  // Two levels: the optional is empty until links arrive, and the shared list inside is tested
  // before use too.
  std::optional<SharedLinks> links_;
  // A copy of the live record with linkId_, empty when there is none.
  std::optional<links::LinkRecord> record_;
  AlbumNames names_;
  LinkBucketState bucket_;
  // This and bucketName_ are used only when a check's problem is put into words.
  bool onHetzner_ = false;
  std::optional<std::string> bucketName_;
  std::map<std::string, ContribBatch> waiting_;
  UnreviewedFiles unreviewed_;
  LinkSwitches switches_;
  bool checking_ = false;
  // Holds an answer, checkError_ the text of a check that threw; runCheck clears both and then
  // fills one of them at most.
  std::optional<links::LinkCheckResult> check_;
  std::string checkError_;
  // The address and password the last check asked about: a password added or removed makes a new link,
  // and what the check found no longer tells of it.
  struct Checked {
    Bytes key;
    std::optional<Bytes> salt;
    // The defaulted comparison covers both members, so an unset salt differs from any set one.
    bool operator==(const Checked&) const = default;
  };
  // Set when a check starts and cleared with its result; empty means no check to compare.
  std::optional<Checked> checked_;
  static Checked checkedOf(const links::LinkConfig& config) { return {config.key, config.salt}; }
  void dropStaleCheck();
  // Shared with the coroutines, which can outlive the model, so the flag must not live inside it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
