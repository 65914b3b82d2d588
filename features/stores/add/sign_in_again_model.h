#pragma once
// "Sign in to <store> again": the browser sign-in once more, a check that the account holds the store,
// and the new refresh token saved into the store's record for every device.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/container/provider_container.h"
#include "core_storage/src/common/abort_signal.h"
#include "core_storage/src/common/object_store.h"
#include "core_storage/src/common/store_record.h"
#include "features/stores/records/library_stores.h"
#include "features/stores/signin/signin_config.h"

namespace ombrel::stores {

// The record with its refresh token and the time of the sign-in; every other key kept.
storage::StoreRecord recordWithSignIn(const storage::StoreRecord& record, const std::string& refreshToken,
                                      int64_t signedInMs);

class SignInAgainModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // "waiting" (Cancel), "checking" (no buttons) or "idle" (Close and Try again).
  Q_PROPERTY(QString phase READ phase NOTIFY changed)

 public:
  using SignIn = std::function<QCoro::Task<SignedIn>(CloudProvider provider, storage::AbortSignal signal)>;
  using Opener = std::function<std::shared_ptr<storage::ObjectStore>(
      const storage::StoreRecord& record, std::function<void(const std::string&)> onRefreshToken)>;
  // Up to three files the index lists as present in the store.
  using FilesIn = std::function<QCoro::Task<std::vector<std::string>>(std::string storeId)>;

  SignInAgainModel(ProviderContainer* container, StoreEntry entry, QObject* parent = nullptr);
  ~SignInAgainModel() override;

  QString title() const { return QString::fromStdString("Sign in to " + entry_.name + " again"); }
  QString busyText() const { return QString::fromStdString(busy_.value_or("")); }
  QString errorText() const { return QString::fromStdString(error_.value_or("")); }
  QString phase() const;

  Q_INVOKABLE void start();
  Q_INVOKABLE void cancel();

  void setSignIn(SignIn signIn) { signIn_ = std::move(signIn); }
  void setOpener(Opener opener) { opener_ = std::move(opener); }
  void setFilesIn(FilesIn filesIn) { filesIn_ = std::move(filesIn); }
  // Shows a state as it is (tests and screenshots).
  void show(std::optional<std::string> busy, std::optional<std::string> error, bool waiting);

 Q_SIGNALS:
  void changed();
  void closed();

 private:
  QCoro::Task<> run();
  QCoro::Task<std::optional<std::string>> verifyAccount(const SignedIn& signedIn);

  ProviderContainer* container_;
  StoreEntry entry_;
  std::optional<storage::AbortSignal> abort_;
  std::optional<std::string> busy_, error_;
  std::optional<std::string> rotated_;
  SignIn signIn_;
  Opener opener_;
  FilesIn filesIn_;
  bool waiting_ = false;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::stores
