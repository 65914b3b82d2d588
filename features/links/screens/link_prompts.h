#pragma once
// The link actions' dialogs in the app's window: confirmations, the expiry and date choices, the title
// and password fields, the originals switch's progress, the new address and the QR code.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>

#include "core/channel/method_channel.h"
#include "features/links/actions/link_actions.h"

namespace ombrel {

// The originals switch's dialog state: the copies' progress, or why it stopped.
class LinkSwitchModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool toOriginals READ toOriginals CONSTANT)
  Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
  Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
  Q_PROPERTY(QString failedText READ failedText NOTIFY changed)

 public:
  explicit LinkSwitchModel(bool toOriginals, QObject* parent = nullptr)
      : QObject(parent), toOriginals_(toOriginals) {}
  bool toOriginals() const { return toOriginals_; }
  QString progressText() const;
  // -1 until a progress with something to copy arrived.
  double progressValue() const;
  QString failedText() const { return failed_; }

  void progress(links::LinkProgress progress);
  void failed(const std::exception_ptr& error);
  void finish() { Q_EMIT ended(); }

 Q_SIGNALS:
  void changed();
  void ended();

 private:
  bool toOriginals_;
  std::optional<links::LinkProgress> progress_;
  QString failed_;
};

// Copy and Share for the new-link dialog's buttons.
class LinkHandoffButtons : public QObject {
  Q_OBJECT
 public:
  explicit LinkHandoffButtons(std::shared_ptr<MethodChannel> handoff, QObject* parent = nullptr)
      : QObject(parent), handoff_(std::move(handoff)) {}
  Q_INVOKABLE void copy(const QString& text);
  Q_INVOKABLE void share(const QString& text);

 private:
  std::shared_ptr<MethodChannel> handoff_;
};

class AppLinkPrompts final : public LinkPrompts {
 public:
  AppLinkPrompts(QObject* context, std::shared_ptr<MethodChannel> handoff)
      : context_(context), handoff_(std::move(handoff)) {}

  QCoro::Task<bool> confirm(LinkQuestion question) override;
  QCoro::Task<std::optional<LinkExpiryChoice>> chooseExpiry() override;
  QCoro::Task<std::optional<QDate>> pickDate(QDate first, QDate initial, QDate last) override;
  QCoro::Task<std::optional<std::string>> askPassword(bool hasPassword) override;
  QCoro::Task<std::optional<std::string>> askTitle(std::string current) override;
  QCoro::Task<std::optional<links::LinkOutcome>> runSwitch(bool toOriginals, LinkSwitchRun run) override;
  QCoro::Task<> showNewLinkDialog(std::string address, bool withPassword, bool hadPassword,
                                  bool pending) override;
  QCoro::Task<> showQr(std::string title, std::string address) override;

 private:
  QPointer<QObject> context_;
  std::shared_ptr<MethodChannel> handoff_;
};

// The item dialogs over `context` go on: its window's content, else the focused or first shown window's.
QQuickItem* linkDialogHost(QObject* context);

// Shows a dialog file of the module (or the kit's, by its full address) with `properties` over the
// window of `context`; its answer, or an invalid value when it closed with none.
QCoro::Task<QVariant> showLinkPrompt(QObject* context, QString file, QVariantMap properties);

}  // namespace ombrel
