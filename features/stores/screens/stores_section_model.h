#pragma once

// The stores section of the storage settings and the storage card: one row per store with its mark,
// role, originals, space or why it is unused, and under them how moving goes. The views are built from
// plain inputs; the models follow the providers and hand QML the built views.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/stores/move/move_controller.h"
#include "features/stores/placement/content_count.h"
#include "features/stores/records/library_stores.h"
#include "features/stores/texts/store_texts.h"

namespace ombrel::stores {

struct StoreRowView {
  std::string id;
  std::string name;
  std::string initial;
  int colour = 0;
  std::string subtitle;
  std::string detail;
  bool refused = false;
  std::string resting;  // empty without copies waiting to leave
  int64_t originals = 0;
  std::optional<int64_t> used;
  std::optional<int64_t> free;
  bool operator==(const StoreRowView&) const = default;
};

struct StoreRowsInput {
  std::optional<LibraryStores> stores;  // none while the library is locked
  std::optional<std::map<std::string, ContentCount>> counts;
  std::map<std::string, SpaceAnswer> spaces;
  std::map<std::string, std::string> spaceFailures;  // the user text of a failed space query, when known
  std::set<std::string> refused;
  MoveOverview overview;
  int64_t nowMs = 0;
};

StoreRowView storeRowView(const StoreEntry& entry, const StoreRowsInput& input, bool compact);

struct StoresSectionView {
  bool shown = false;
  std::vector<StoreRowView> rows;
  bool moveShown = false;
  std::string moveText;
  bool pauseShown = false;
  bool paused = false;
  bool moveNowShown = false;
  std::string fallbackText;
  std::string hint;
};
StoresSectionView storesSectionView(const StoreRowsInput& input, int64_t fallbackReads);

struct StorageCardView {
  std::string size;  // blank while loading
  std::string contents;
  std::vector<StoreRowView> rows;  // none while locked
  std::string moveSummary;         // with two stores or more
};
StorageCardView storageCardView(const StoreRowsInput& input, std::optional<int64_t> storedBytes,
                                std::optional<ContentCount> library);

QVariantList rowsForQml(const std::vector<StoreRowView>& rows);
// [fading, originals width, other used width] for QML; a negative used or free is unknown.
QVariantList spaceBarForQml(double width, double originals, double used, double free);

// Follows the stores, their contents, spaces, refusals and the move overview for the two views.
class StoresWatch {
 public:
  // `followMoves` off leaves the move controller alone (tests over an index that goes before it would).
  StoresWatch(ProviderContainer& container, std::function<void()> changed, bool followMoves = true);
  ~StoresWatch();
  const StoreRowsInput& input() const { return input_; }
  int64_t fallbackReads() const { return fallbackReads_; }

 private:
  void followStores();
  ProviderContainer& container_;
  std::function<void()> changed_;
  StoreRowsInput input_;
  int64_t fallbackReads_ = 0;
  std::vector<Subscription> watches_;
  std::map<std::string, Subscription> spaceWatches_;
};

class StoresSectionModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool moveShown READ moveShown NOTIFY changed)
  Q_PROPERTY(QString moveText READ moveText NOTIFY changed)
  Q_PROPERTY(bool pauseShown READ pauseShown NOTIFY changed)
  Q_PROPERTY(QString pauseLabel READ pauseLabel NOTIFY changed)
  Q_PROPERTY(bool moveNowShown READ moveNowShown NOTIFY changed)
  Q_PROPERTY(QString fallbackText READ fallbackText NOTIFY changed)
  Q_PROPERTY(QString hint READ hint NOTIFY changed)

 public:
  // Without a container the model only shows the views it is given.
  explicit StoresSectionModel(ProviderContainer* container, QObject* parent = nullptr,
                              bool followMoves = true);
  ~StoresSectionModel() override;

  void show(StoresSectionView view);
  const StoresSectionView& view() const { return view_; }

  bool shown() const { return view_.shown; }
  QVariantList rows() const { return rowsForQml(view_.rows); }
  bool moveShown() const { return view_.moveShown; }
  QString moveText() const { return QString::fromStdString(view_.moveText); }
  bool pauseShown() const { return view_.pauseShown; }
  QString pauseLabel() const { return view_.paused ? QStringLiteral("Resume") : QStringLiteral("Pause"); }
  bool moveNowShown() const { return view_.moveNowShown; }
  QString fallbackText() const { return QString::fromStdString(view_.fallbackText); }
  QString hint() const { return QString::fromStdString(view_.hint); }

  // Starts following the providers; the page or the section calls it when shown.
  Q_INVOKABLE void prepare(const QVariant& page = {});
  Q_INVOKABLE void openStore(const QString& id);
  Q_INVOKABLE QVariantList spaceBar(double width, double originals, double used, double free) const {
    return spaceBarForQml(width, originals, used, free);
  }
  Q_INVOKABLE void addStore();
  Q_INVOKABLE void togglePause();
  Q_INVOKABLE void moveNow();

 Q_SIGNALS:
  void changed();
  void storeOpened(const QString& id);
  void addAsked();

 private:
  void rebuild();
  ProviderContainer* container_;
  bool followMoves_ = true;
  std::unique_ptr<StoresWatch> watch_;
  StoresSectionView view_;
};

class StorageCardModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString size READ size NOTIFY changed)
  Q_PROPERTY(QString contents READ contents NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString moveSummary READ moveSummary NOTIFY changed)

 public:
  explicit StorageCardModel(ProviderContainer* container, QObject* parent = nullptr);
  ~StorageCardModel() override;

  void show(StorageCardView view);
  QString size() const { return QString::fromStdString(view_.size); }
  QString contents() const { return QString::fromStdString(view_.contents); }
  QVariantList rows() const { return rowsForQml(view_.rows); }
  QString moveSummary() const { return QString::fromStdString(view_.moveSummary); }
  Q_INVOKABLE void prepare(const QVariant& page = {});
  Q_INVOKABLE void open();
  Q_INVOKABLE QVariantList spaceBar(double width, double originals, double used, double free) const {
    return spaceBarForQml(width, originals, used, free);
  }

 Q_SIGNALS:
  void changed();
  void opened();

 private:
  void rebuild();
  ProviderContainer* container_;
  std::unique_ptr<StoresWatch> watch_;
  std::vector<Subscription> watches_;
  std::optional<int64_t> storedBytes_;
  std::optional<ContentCount> library_;
  StorageCardView view_;
};

// What the stores screens open that other parts own; the app fills it in, tests set fakes.
struct StoreScreenServices {
  // The add-store flow.
  std::function<void(QObject* context)> addStore;
  // Opens a location of the router.
  std::function<void(const std::string& location)> push;
  // The change flow of a store (address or sign-in).
  std::function<void(QObject* context, const std::string& storeId)> changeStore;
  // Removing a store from the library.
  std::function<void(QObject* context, const std::string& storeId)> removeStore;
};
StoreScreenServices& storeScreenServices();

// The route of a store's page.
std::string storePageLocation(const std::string& storeId);

}  // namespace ombrel::stores
