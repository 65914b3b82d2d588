#pragma once

// The placeholder that screens show while this device has not loaded the library from the home yet:
// loading, looking, or not reachable with a way to try again. The view is a plain function of the sync
// status; the model follows the sync service.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "features/sync/rules/sync_status.h"

namespace ombrel::stores {

struct LibraryArrivingView {
  LibraryArrival arrival = LibraryArrival::settled;
  std::string title;
  std::optional<std::string> detail;  // none without a sync activity while loading
  std::optional<double> fraction;     // the bar, when the activity has one
  bool tryAgain = false;
  bool tryAgainEnabled = false;
  bool operator==(const LibraryArrivingView&) const = default;
};
LibraryArrivingView libraryArrivingView(const std::optional<SyncStatus>& status);

class LibraryArrivingModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  Q_PROPERTY(double fraction READ fraction NOTIFY changed)
  Q_PROPERTY(bool tryAgain READ tryAgain NOTIFY changed)
  Q_PROPERTY(bool tryAgainEnabled READ tryAgainEnabled NOTIFY changed)

 public:
  // Without a container the model shows the statuses it is given.
  explicit LibraryArrivingModel(ProviderContainer* container, QObject* parent = nullptr);
  ~LibraryArrivingModel() override;

  void show(const std::optional<SyncStatus>& status);
  QString state() const;
  QString title() const { return QString::fromStdString(view_.title); }
  QString detail() const { return QString::fromStdString(view_.detail.value_or("")); }
  // -1 without a bar.
  double fraction() const { return view_.fraction.value_or(-1.0); }
  bool tryAgain() const { return view_.tryAgain; }
  bool tryAgainEnabled() const { return view_.tryAgainEnabled; }

  Q_INVOKABLE void prepare();
  Q_INVOKABLE void retry();

 Q_SIGNALS:
  void changed();

 private:
  ProviderContainer* container_;
  bool prepared_ = false;
  Subscription service_;
  std::shared_ptr<void> statuses_;
  LibraryArrivingView view_ = libraryArrivingView(std::nullopt);
};

}  // namespace ombrel::stores
