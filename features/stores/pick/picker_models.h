#pragma once
// The placement picker's screen state: the list with its ticks and search (also embedded in the add
// flow's last step), and the step "What lives in" a store that saves the ticks as rule changes.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/stores/pick/placeables.h"
#include "features/stores/records/library_stores.h"

namespace ombrel::stores {

class PlacementPickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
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

  QVariantList rows() const { return rowsList_; }
  bool searchShown() const { return view_.searchShown; }
  QString query() const { return query_; }
  void setQuery(const QString& query);
  QString emptyText() const { return QString::fromStdString(view_.emptyText.value_or("")); }
  QString summary() const { return QString::fromStdString(view_.summary.text); }
  bool summaryWarns() const { return view_.summary.warns; }
  bool enabled() const { return enabled_; }
  int tickedCount() const { return static_cast<int>(ticked_.size()); }

  Q_INVOKABLE void toggle(const QString& id);

  const std::set<std::string>& ticked() const { return ticked_; }
  void setTicked(std::set<std::string> ticked);
  void setEnabled(bool enabled);
  void setInputs(PickerInputs inputs);
  const PickerView& view() const { return view_; }

 Q_SIGNALS:
  void changed();
  void ticksChanged();

 private:
  // The rows for the ticks and inputs, then the search over them.
  void rebuild();
  void filter();
  void follow();

  ProviderContainer* container_;
  PickerInputs inputs_;
  std::set<std::string> ticked_;
  QString query_;
  bool enabled_ = true;
  PickerRows all_;
  PickerView view_;
  QVariantList rowsList_;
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
