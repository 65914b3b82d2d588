#pragma once

// The activity page's rows of the library scans: follows the device's scanners, builds one row for each
// scan that has work left, keeps each row's time-left start, and turns the rows' buttons into the scan
// switches, the retry and the permission to run on battery.

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/ui_timers.h"
#include "core/ui/keyed_list_model.h"
#include "features/background/work/work_rows.h"
#include "features/sync/scan/library_scanner.h"

namespace ombrel::background {

class WorkRowsView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* rows READ rowsModel CONSTANT)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)

 public:
  struct Scanners {
    std::shared_ptr<LibraryScanner> face;
    std::shared_ptr<LibraryScanner> text;
    std::shared_ptr<LibraryScanner> clip;
    std::shared_ptr<LibraryScanner> near;
    bool operator==(const Scanners&) const = default;
  };
  struct Actions {
    // Sets the kv entry `key` to "1" (or deletes it when `set` is false), then calls `then`.
    std::function<void(const std::string& key, bool set, std::function<void()> then)> setFlag;
    // Lets the scans run on battery until the library locks.
    std::function<void()> allowOnBattery;
  };

  explicit WorkRowsView(Actions actions, UiTimers* timers = nullptr, QObject* parent = nullptr);
  ~WorkRowsView() override;

  // Follows these scanners from now on; a missing one has no row.
  void setScanners(Scanners scanners);
  const std::vector<WorkRow>& shown() const { return shown_; }
  QObject* rowsModel() { return &model_; }
  const KeyedListModel& model() const { return model_; }
  bool empty() const { return shown_.empty(); }

  // By the row's key: "faces", "text", "clip".
  Q_INVOKABLE void pause(const QString& key);
  Q_INVOKABLE void resume(const QString& key);
  Q_INVOKABLE void retry(const QString& key);
  Q_INVOKABLE void runOnBattery();

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();
  std::shared_ptr<LibraryScanner> scannerOf(const QString& key) const;
  void switchScan(const QString& key, bool set);

  Actions actions_;
  UiTimers& timers_;
  Scanners scanners_;
  std::vector<StreamHandle> watches_;
  std::vector<WorkRow> shown_;
  std::array<WorkStart, 4> starts_;
  KeyedListModel model_;
};

}  // namespace ombrel::background
