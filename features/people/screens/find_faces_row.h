#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <optional>

#include "core/container/provider_container.h"
#include "core_base/src/clock.h"
#include "features/people/screens/face_scan_banner_view.h"

namespace ombrel {

inline constexpr const char* kFindFacesRowScreen = "FindFacesRow";

// The settings row "Find faces": the library's face-scan switch and, under its title, the scan's line
// while a scanner is there. Its asking happens in the row; this only switches the scanner.
class FindFacesRowModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the People screens' wiring")
  Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
  Q_PROPERTY(bool lineShown READ lineShown NOTIFY changed)
  Q_PROPERTY(QString lineKind READ lineKind NOTIFY changed)
  Q_PROPERTY(QString lineText READ lineText NOTIFY changed)
  Q_PROPERTY(QString confirmTitle READ confirmTitle CONSTANT)
  Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
  Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)

 public:
  FindFacesRowModel(ProviderContainer& container, const Clock& clock, QObject* parent = nullptr);

  // On while the stored switch loads or cannot be read.
  bool switchOn() const { return on_.value_or(true); }
  bool lineShown() const { return !line_.lineKind().isEmpty(); }
  QString lineKind() const { return line_.lineKind(); }
  QString lineText() const { return line_.lineText(); }
  QString confirmTitle() const { return QStringLiteral("Find faces in photos?"); }
  QString confirmText() const {
    return QStringLiteral("Runs on this device. Names reach your bucket encrypted.");
  }
  QString confirmLabel() const { return QStringLiteral("Find faces"); }

  // Hands the new state to the current scanner; without one nothing happens.
  Q_INVOKABLE void switchTo(bool on);

 Q_SIGNALS:
  void changed();

 private:
  ProviderContainer& container_;
  FaceScanBannerView line_;
  std::optional<bool> on_;
  Subscription enabledHeld_;
};

}  // namespace ombrel
