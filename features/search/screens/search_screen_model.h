#pragma once

// The search screen's state: the run, the filter bar, the saved and recent searches and the landing's
// lists, for the QML to show. Everything here runs on the UI thread.

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/async/ui_timers.h"
#include "core_sync/src/db/library_db_fwd.h"
#include "features/search/engine/search_run.h"
#include "features/search/facets/grid_facets.h"
#include "features/search/saved/saved_search.h"
#include "features/search/screens/recent_search_provider.h"
#include "features/timeline/model/file_grid.h"
#include "features/timeline/model/timeline_scope.h"

namespace ombrel {

// A person the landing offers: the key, the top face and the name, or "Unnamed".
struct LandingPerson {
  std::string key;
  std::string faceId;
  std::string label;
};

struct SearchScreenParts {
  std::shared_ptr<sync::db::LibraryDb> db;
  std::shared_ptr<SearchSource> source;
  std::shared_ptr<const sync::SyncCrypto> crypto;
  std::shared_ptr<SavedSearchActions> saved;
  std::shared_ptr<RecentSearches> recent;
  UiTimers* timers = nullptr;
  // Whether the library is still arriving: an empty result then says so.
  std::function<bool()> libraryLoading;
  // The landing's tag chips open a tag's photos, or the list of all tags.
  std::function<void(const TagCount&)> openTag;
  std::function<void()> openAllTags;
  // The landing's people tiles open a person, or the People screen.
  std::function<void(const std::string& key)> openPerson;
  std::function<void()> openAllPeople;
  // Opens the viewer on the ids at `index`, paging through those ids.
  std::function<void(const std::vector<std::string>& ids, int index)> openViewer;
};

class SearchScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(bool filtersEmpty READ filtersEmpty NOTIFY changed)
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(QStringList resultIds READ resultIds NOTIFY changed)
  // Whether there are result ids, without making the whole list into texts for QML on every change.
  Q_PROPERTY(bool hasResults READ hasResults NOTIFY changed)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  Q_PROPERTY(QStringList contentMatches READ contentMatches NOTIFY changed)
  Q_PROPERTY(bool slow READ slow NOTIFY changed)
  Q_PROPERTY(QString emptyView READ emptyView NOTIFY changed)
  Q_PROPERTY(QStringList recent READ recent NOTIFY changed)
  Q_PROPERTY(QVariantList saved READ saved NOTIFY changed)
  Q_PROPERTY(QString savedName READ savedName NOTIFY changed)
  Q_PROPERTY(int minRating READ minRating NOTIFY changed)
  Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
  Q_PROPERTY(QVariantList people READ people NOTIFY changed)
  // The strip of named people over the grid (it follows the field's text); none until wired.
  Q_PROPERTY(QObject* peopleStrip READ peopleStrip NOTIFY changed)
  // The route page of the shared photo grid the results show in: a list of files that follows the run.
  Q_PROPERTY(QVariantMap gridPage READ gridPage CONSTANT)

 public:
  explicit SearchScreenModel(SearchScreenParts parts, QObject* parent = nullptr);
  ~SearchScreenModel() override;

  QString text() const;
  void setText(const QString& text);
  bool filtersEmpty() const { return runner_->state().filters.isEmpty(); }
  QVariantList chips() const;
  QStringList resultIds() const;
  bool hasResults() const { return !runner_->state().resultIds->empty(); }
  QString countText() const;
  QStringList contentMatches() const;
  bool slow() const { return runner_->state().slow; }
  QString emptyView();
  QStringList recent() const;
  QVariantList saved() const;
  QString savedName() const;
  int minRating() const;
  // The first seven tags of the library, in the tag list's order.
  QStringList tags() const;
  void setTags(std::vector<TagCount> tags);
  Q_INVOKABLE void openTag(int index);
  Q_INVOKABLE void openAllTags();
  // The first four people the landing shows, as maps of "key", "faceId" and "label".
  QVariantList people() const;
  void setPeople(std::vector<LandingPerson> people);
  Q_INVOKABLE void openPerson(int index);
  Q_INVOKABLE void openAllPeople();
  QObject* peopleStrip() const { return peopleStrip_; }
  void setPeopleStrip(QObject* strip);
  QVariantMap gridPage() const;
  // The grid's page controller, once its page has made one: it shows the results with their pills, records
  // the text when a result opens and counts what it shows.
  Q_INVOKABLE void attachGrid(QObject* controller);
  const SearchRunner& runner() const { return *runner_; }
  const std::vector<SavedSearch>& savedList() const { return saved_; }

  Q_INVOKABLE void submit();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void useRecent(int index);
  Q_INVOKABLE void useSaved(int index);
  Q_INVOKABLE void removeRecent(int index);
  Q_INVOKABLE void clearRecent();
  Q_INVOKABLE void pressChip(const QString& id);
  Q_INVOKABLE void clearChip(const QString& id);
  // -1 for any rating.
  Q_INVOKABLE void setMinRating(int stars);
  // The rating sheet's typed key: the stars it chooses (0 for any), or -1 for no choice.
  Q_INVOKABLE int ratingForKey(const QString& typed) const;
  // "focusResults", "focusFilters", "clear" (done here) or "" (pass on).
  Q_INVOKABLE QString fieldKey(int key);
  // "save", "focusField" or "".
  Q_INVOKABLE QString bodyKey(int key, int modifiers, bool fieldFocused);
  // "Text", "Looks like" or "". Whether a file is a text hit is known once its texts were read: asked
  // before, it answers without and reads them, and the grid's cells ask again when one is.
  Q_INVOKABLE QString pillFor(const QString& id);
  // A result or content match opened: the text becomes a recent search.
  Q_INVOKABLE void opened();
  // The viewer on a result or a content match; the text becomes a recent search first.
  Q_INVOKABLE void openResult(int index);
  Q_INVOKABLE void openContentMatch(int index);
  Q_INVOKABLE QVariantMap layoutFor(double width, double height) const;
  // The name the save dialog starts with.
  Q_INVOKABLE QString suggestedName() const;
  Q_INVOKABLE void saveAs(const QString& name);
  // False when the name is unchanged: nothing is written.
  Q_INVOKABLE bool renameSaved(int index, const QString& name);
  Q_INVOKABLE void deleteSaved(int index);
  // The camera and date pickers: each reads its facet once per press (a second press meanwhile does
  // nothing) and asks the QML for its sheet; the sheets answer with the choose invokables.
  Q_INVOKABLE void pickCamera();
  Q_INVOKABLE void pickDate();
  Q_INVOKABLE void chooseCamera(int row);
  Q_INVOKABLE void chooseYear(int year);
  Q_INVOKABLE void clearDates();
  Q_INVOKABLE void pickRange();
  Q_INVOKABLE void pickedRange(const QDate& first, const QDate& last);

  // Another library (or none): a fresh run and saved list over its parts; the recent searches stay.
  void setParts(SearchScreenParts parts);
  // The content search on offer; the run uses it only while the screen is active.
  void adoptContentSearch(std::shared_ptr<ContentSearch> content);
  // The shell keeps a hidden destination built: while it is, the screen drops its content search.
  Q_INVOKABLE void setActive(bool active);
  // Re-reads the saved searches (the stream calls it after each settings change).
  void reloadSaved();

 Q_SIGNALS:
  void changed();
  // The field's text was set from the model (a recent or saved search, a clear).
  void textReplaced();
  void choiceSheetRequested(const QString& sheet, const QString& title, const QString& anyLabel,
                            bool anySelected, const QVariantList& rows, const QString& emptyText);
  void dateSheetRequested(const QVariantList& years, bool canClear);
  void rangePickerRequested(const QDate& first, const QDate& last, const QDate& initialStart,
                            const QDate& initialEnd);

 private:
  void applyFilters(const SearchFilters& filters);
  // Hands the grid the run's results and pills when they changed.
  void syncGrid();
  void useContentSearch();
  // Starts over the files known to be text hits when the run's hits changed.
  void followTextHits();
  bool isTextHit(const std::string& id);
  void readAskedTexts();
  void takeTextRows(const std::vector<std::string>& ids, const std::vector<FileTextRow>& rows);
  void showPills();

  SearchScreenParts parts_;
  std::unique_ptr<SearchRunner> runner_;
  std::vector<SavedSearch> saved_;
  bool showingNoResults_ = false;
  bool facetBusy_ = false;
  std::vector<CameraOption> cameras_;
  std::optional<CaptureSpan> span_;
  std::vector<TagCount> tags_;
  std::vector<LandingPerson> people_;
  std::shared_ptr<ContentSearch> offeredContent_;
  bool active_ = true;
  QPointer<QObject> peopleStrip_;
  QPointer<QObject> gridObject_;
  FileGrid* grid_ = nullptr;
  SearchIds shownIds_;
  // The hits the pills answer for, and whether the grid has yet to ask again after they changed.
  TextHits pillHits_;
  bool pillsToGrid_ = false;
  std::unordered_set<std::string> shownContentResults_;
  // Files whose texts were read for the pill hits, and whether one is among them.
  std::unordered_map<std::string, bool> textHitOf_;
  // Files asked for and not yet known: those to read after the current event, and those being read.
  std::vector<std::string> textAsked_;
  std::unordered_set<std::string> textPending_;
  bool textReadQueued_ = false;
  // Counts the changes of the pill hits: a read for older ones is dropped.
  uint64_t pillHitsGeneration_ = 0;
  // What the grid counts of the shown results, every frame of a stacked burst included; none until it has
  // taken them.
  std::optional<int64_t> gridCount_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<bool> streamAlive_;
  sync::db::Subscription savedStream_;
};

}  // namespace ombrel
