#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "features/takeout/import/takeout_import_run.h"
#include "features/takeout/screens/takeout_texts.h"

namespace ombrel::takeout {

struct TakeoutReviewParts {
  // Reads the export; blocking, run on a worker. Progress comes on the worker's thread.
  std::function<TakeoutLibrary(const std::vector<std::string>& paths,
                               const std::function<void(int, int)>& progress)>
      read;
  // Runs the import of the chosen folders; progress on the UI thread.
  std::function<QCoro::Task<folder_import::SourcedImport>(std::shared_ptr<const TakeoutLibrary>,
                                                          std::vector<size_t>, std::function<void(double)>,
                                                          std::shared_ptr<TakeoutStop>)>
      import;
  std::function<void(const std::string& message, bool error)> toast;
  std::function<void(const std::string& collectionId)> openAlbum;
  std::function<void()> close;
};

// The review of one export: reading it, ticking its folders, and adding them with a stop while unpacking.
class TakeoutReviewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  Q_PROPERTY(double readFraction READ readFraction NOTIFY changed)
  Q_PROPERTY(QString failure READ failure NOTIFY changed)
  Q_PROPERTY(QString intro READ intro NOTIFY changed)
  Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
  Q_PROPERTY(QString barSummary READ barSummary NOTIFY changed)
  Q_PROPERTY(QString barTarget READ barTarget NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
  Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
  Q_PROPERTY(bool canLeave READ canLeave NOTIFY changed)

 public:
  enum class Phase { reading, ready, failed, importing };

  TakeoutReviewModel(std::vector<std::string> paths, TakeoutReviewParts parts, QObject* parent = nullptr);
  ~TakeoutReviewModel() override;

  QString phase() const;
  Phase phaseValue() const { return phase_; }
  QString detail() const;
  // -1 while the total is unknown: the bar runs without a value.
  double readFraction() const;
  QString failure() const { return QString::fromStdString(failure_); }
  QString intro() const;
  QVariantList sections() const;
  // Empty when nothing is ticked: the bar says "Nothing ticked".
  QString barSummary() const;
  QString barTarget() const;
  double progress() const { return progress_; }
  QString buttonText() const;
  bool buttonEnabled() const;
  bool canLeave() const { return phase_ != Phase::importing; }

  // Starts reading; once.
  Q_INVOKABLE void start();
  Q_INVOKABLE void toggle(int folder);
  Q_INVOKABLE void tickAll(const QString& kind);
  // "Add to the library" or "Stop", as the button reads.
  Q_INVOKABLE void press();

 Q_SIGNALS:
  void changed();

 private:
  std::vector<const TakeoutFolder*> tickedFolders() const;
  void readDone(std::shared_ptr<TakeoutLibrary> library, std::string failure);
  QCoro::Task<> read();
  QCoro::Task<> add();
  bool showsStop() const { return phase_ == Phase::importing && progress_ < 0.8; }

  std::vector<std::string> paths_;
  TakeoutReviewParts parts_;
  Phase phase_ = Phase::reading;
  int opened_ = 0;
  int total_ = 0;
  bool started_ = false;
  std::string failure_;
  std::shared_ptr<const TakeoutLibrary> library_;
  std::set<size_t> ticked_;
  double progress_ = 0.0;
  std::shared_ptr<TakeoutStop> stop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::takeout
