#pragma once
// The placement picker's screen state: the list with its ticks and search (also embedded in the add
// flow's last step), and the step "What lives in" a store that saves the ticks as rule changes.
#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/stores/pick/placeables.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

// The picker's rows for a ListView. A new search or new ticks move the shown rows by removing and
// inserting the ones that go and come and updating the ones that change, so a keystroke costs the rows
// it touches and the view keeps the delegates of the rows that stay. Each row is read only when shown.
class PickerListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { RowId = Qt::UserRole + 1, Heading, PathPrefix, Name, Lines, Warning, Checked, CanTick };
  explicit PickerListModel(QObject* parent = nullptr);

  // `shown` indexes `rows`. With `samePlaces` the new rows come from the same placeables as the old,
  // and rows are matched by their place; otherwise the list is reset.
  void show(std::shared_ptr<const PickerRows> rows, std::vector<size_t> shown, bool samePlaces);
  const PickerRow& rowAt(int row) const { return rows_->rows[shown_[static_cast<size_t>(row)]]; }
  bool headingAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::shared_ptr<const PickerRows> rows_ = std::make_shared<const PickerRows>();
  std::vector<size_t> shown_;
};

class PlacementPickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* list READ list CONSTANT)
  Q_PROPERTY(bool searchShown READ searchShown NOTIFY changed)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(bool summaryWarns READ summaryWarns NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(int tickedCount READ tickedCount NOTIFY changed)

 public:
  // Without a container it shows only the inputs it is given.
  PlacementPickerModel(ProviderContainer* container, std::string storeId, std::set<std::string> ticked,
                       QObject* parent = nullptr);
  ~PlacementPickerModel() override;

  QObject* list() const { return list_; }
  PickerListModel& listModel() const { return *list_; }
  bool searchShown() const { return matches_.searchShown; }
  QString query() const { return query_; }
  void setQuery(const QString& query);
  QString emptyText() const { return QString::fromStdString(matches_.emptyText.value_or("")); }
  QString summary() const { return QString::fromStdString(all_->summary.text); }
  bool summaryWarns() const { return all_->summary.warns; }
  bool enabled() const { return enabled_; }
  int tickedCount() const { return static_cast<int>(ticked_.size()); }

  Q_INVOKABLE void toggle(const QString& id);

  const std::set<std::string>& ticked() const { return ticked_; }
  void setTicked(std::set<std::string> ticked);
  void setEnabled(bool enabled);
  void setInputs(PickerInputs inputs);
  // The rows as shown, headings set.
  PickerView view() const { return filterPickerView(*all_, query_.toStdString()); }

 Q_SIGNALS:
  void changed();
  void ticksChanged();

 private:
  // The rows for the ticks and inputs, then the search over them.
  void rebuild();
  void filter(bool samePlaces);
  void follow();

  ProviderContainer* container_;
  PickerInputs inputs_;
  std::set<std::string> ticked_;
  QString query_;
  bool enabled_ = true;
  std::shared_ptr<const PickerRows> all_ = std::make_shared<const PickerRows>();
  // Whether the placeables changed since the rows were last built: rows then match by id, not place.
  bool placesChanged_ = true;
  PickerMatches matches_;
  PickerListModel* list_;
  std::vector<Subscription> watching_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// The step "What lives in" + the store's name.
class PickerFlowModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(QObject* picker READ picker CONSTANT)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)

 public:
  // Writes the changed rules; gives how many collections changed.
  using Saver = std::function<QCoro::Task<int>(std::set<std::string> ticked, std::set<std::string> initial,
                                               std::string storeId)>;

  PickerFlowModel(ProviderContainer* container, StoreEntry entry, std::set<std::string> initial,
                  QObject* parent = nullptr);
  ~PickerFlowModel() override;

  QString title() const { return QString::fromStdString("What lives in " + entry_.name); }
  QString subtitle() const;
  QObject* picker() const { return picker_; }
  PlacementPickerModel* pickerModel() const { return picker_; }
  bool saving() const { return saving_; }
  QString errorText() const { return errorText_; }
  bool canSave() const { return !saving_ && picker_->ticked() != initial_; }
  QString saveLabel() const { return saving_ ? QStringLiteral("Saving") : QStringLiteral("Save"); }

  Q_INVOKABLE void save();
  // Reads the rules that name the store and starts from them; closes the step while the index is shut.
  void loadInitial();
  void setSaver(Saver saver) { saver_ = std::move(saver); }
  void showSaving(bool saving, const QString& error);

 Q_SIGNALS:
  void changed();
  // The step is done: close it.
  void closed();

 private:
  ProviderContainer* container_;
  StoreEntry entry_;
  std::set<std::string> initial_;
  PlacementPickerModel* picker_;
  bool saving_ = false;
  QString errorText_;
  Saver saver_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// The collections whose own rule names the store, read from the index; none while the library is locked.
QCoro::Task<std::optional<std::set<std::string>>> pickerInitialTicks(ProviderContainer& container,
                                                                     std::string storeId);

}  // namespace ombrel::stores
