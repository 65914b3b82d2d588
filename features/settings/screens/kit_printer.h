#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_base/src/bytes.h"
#include "features/settings/screens/emergency_kit.h"
#include "features/settings/screens/kit_output.h"

namespace ombrel::settings {

// What printing the kit needs of the desktop.
struct KitPrintParts {
  std::filesystem::path cacheDir;
  // The page for the printer (a PDF) and, only for the file route, as a picture; both off the UI thread.
  std::function<Bytes(const EmergencyKitFacts&)> render;
  std::function<Bytes(const EmergencyKitFacts&)> renderPicture;
  // Hands the sealed file to the desktop's print dialog, which takes its own copy of the descriptor:
  // true once it took the page, none when there is no print dialog here.
  std::function<QCoro::Task<std::optional<bool>>(int fd)> print;
  // Opens a file in another application: true when one took it.
  std::function<QCoro::Task<bool>(std::string path)> openElsewhere;
  std::function<void(const std::string& text, bool error)> toast;
  std::chrono::milliseconds fileLifetime = kKitFileLifetime;
};

// The emergency kit printed: through the print dialog from memory, else, only then, from a private file
// that goes after five minutes, when the page closes, or at the next unlock. One removal timer for the app.
class KitPrinter : public QObject {
  Q_OBJECT

 public:
  explicit KitPrinter(KitPrintParts parts, QObject* parent = nullptr);
  ~KitPrinter() override;

  // `pageOpen` tells, after the work, whether the page that asked is still shown.
  QCoro::Task<> print(EmergencyKitFacts facts, std::function<bool()> pageOpen);
  // The recovery page closed: a kit it wrote goes now.
  void pageClosed();
  bool removalPending() const { return timer_.isActive(); }

 private:
  void removeKits();

  KitPrintParts parts_;
  QTimer timer_;
  bool wroteFile_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::settings
