#pragma once

// The stores' rows in Activity: how moving between the stores goes, and the stores whose last check
// found something. The views are plain functions of their values; the model follows the providers.

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "features/stores/check/store_check_result.h"
#include "features/stores/screens/stores_section_model.h"

namespace ombrel::stores {

struct MoveActivityIncoming {
  int colour = 0;
  std::string name;
  std::string text;  // ": <count>, <size>"
  bool operator==(const MoveActivityIncoming&) const = default;
};

struct MoveActivityView {
  bool shown = false;
  std::string lines;
  std::vector<MoveActivityIncoming> incoming;
  bool barShown = false;
  std::optional<double> share;  // none: the bar runs without end
  bool pauseShown = false;
  bool paused = false;
};
MoveActivityView moveActivityView(const StoreRowsInput& input);

struct CheckActivityRow {
  std::string storeId;
  std::string title;
  std::string subtitle;
  bool operator==(const CheckActivityRow&) const = default;
};
std::vector<CheckActivityRow> checkActivityRows(const std::optional<LibraryStores>& stores,
                                                const std::map<std::string, StoreCheckResult>& results,
                                                int64_t nowMs);

class StoreActivityRowsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantMap move READ move NOTIFY changed)
  Q_PROPERTY(QVariantList checks READ checks NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)

 public:
  // Without a container the model shows the views it is given.
  explicit StoreActivityRowsModel(ProviderContainer* container, QObject* parent = nullptr);
  ~StoreActivityRowsModel() override;

  void show(MoveActivityView move, std::vector<CheckActivityRow> checks);
  QVariantMap move() const;
  QVariantList checks() const;
  bool shown() const { return move_.shown || !checks_.empty(); }

  Q_INVOKABLE void prepare();
  Q_INVOKABLE void togglePause();
  // The storage settings, where the stores' pages are.
  Q_INVOKABLE void openStorage();

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();
  ProviderContainer* container_;
  std::unique_ptr<StoresWatch> watch_;
  std::map<std::string, StoreCheckResult> results_;
  Subscription checkWatch_;
  MoveActivityView move_;
  std::vector<CheckActivityRow> checks_;
};

}  // namespace ombrel::stores
