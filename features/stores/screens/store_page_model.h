#pragma once

// A store's page: what the store is, holds and costs, what moves to or from it, its last check and what
// links do with it, and the rows that rename, change, make it the home or remove it. The view is built
// from plain inputs; the model follows the providers, and the actions ask and write.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "core/container/provider_container.h"
#include "features/stores/check/store_check_controller.h"
#include "features/stores/check/store_check_result.h"
#include "features/stores/home/home_move_state.h"
#include "features/stores/prices/store_price.h"
#include "features/stores/retention/store_keeping.h"
#include "features/stores/screens/store_contents.h"
#include "features/stores/screens/stores_section_model.h"
#include "features/stores/texts/mirror_card_texts.h"

namespace ombrel::stores {

struct StorePageInput {
  StoreRowsInput rows;
  std::string storeId;
  std::optional<StorePrice> price;
  std::optional<StoreCheckResult> check;
  bool linksKnown = false;  // whether the link store is known
  std::optional<std::string> linkStoreId;
  std::optional<nlohmann::ordered_json> homeConfig;
  int64_t mirroredBytes = 0;  // what the copy of the library adds to the billed bytes
  bool homeMoving = false;    // a home-move step runs
  std::optional<std::string> interruptedId;
  std::optional<std::string> cannotReach;
  MirrorCardInput mirror;  // for a store that keeps everything
  StoreContentsInput contents;
  std::optional<KeepingText> keeping;     // what the bucket keeps; none: asking
  std::optional<std::string> checkingId;  // the store being checked now
  int64_t checkDone = 0, checkTotal = 0;
};

struct StorePageView {
  enum class State { locked, gone, shown };
  State state = State::locked;
  std::string id, name, initial;
  int colour = 0;
  std::string roleLine, where, homeNote, originals, summary, cost, leavingNote;
  int64_t barOriginals = 0;
  std::optional<int64_t> barUsed, barFree;
  bool refused = false;
  std::string refusedTitle, refusedText;
  bool refusedChange = false;  // "Change the sign-in"
  bool refusedSignIn = false;  // "Sign in again"
  bool interrupted = false;
  std::string homeName;
  std::string cannotReach;
  StoreContentsView contents;
  StoreMovingView moving;
  std::string statusText;  // the move lines
  bool pauseShown = false, paused = false, moveNowShown = false;
  bool checkShown = false;
  std::vector<std::string> checkLines;
  std::string checkText;
  bool checkError = false;
  bool checking = false;
  std::optional<double> checkShare;
  std::string checkProgress;
  bool checkNowEnabled = false;
  std::string linkNote;
  bool manage = false, rename = false, priceRow = false, change = false, makeHome = false, remove = false;
  bool makeHomeEnabled = false;
  std::string makeHomeLine;
  std::string priceValue, priceExplanation;
  bool signInAgain = false, removeLeaving = false;
  std::optional<MirrorCardView> mirror;
  bool keepingShown = false;
  KeepingText keeping;
  std::string keepingNote;
};
StorePageView storePageView(const StorePageInput& input);

class StorePageModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QString storeId READ storeId NOTIFY changed)
  Q_PROPERTY(QVariantMap page READ page NOTIFY changed)

 public:
  // Without a container the page shows the views it is given.
  explicit StorePageModel(ProviderContainer* container, QObject* parent = nullptr);
  ~StorePageModel() override;

  void show(StorePageView view);
  QString state() const;
  QString storeId() const { return QString::fromStdString(view_.id); }
  QVariantMap page() const;
  Q_INVOKABLE QVariantList spaceBar(double width, double originals, double used, double free) const {
    return spaceBarForQml(width, originals, used, free);
  }

  Q_INVOKABLE void follow(const QString& storeId);
  Q_INVOKABLE void rename(QObject* context);
  Q_INVOKABLE void editPrice(QObject* context);
  Q_INVOKABLE void changeStore(QObject* context);
  Q_INVOKABLE void removeStore(QObject* context);
  Q_INVOKABLE void removeLeaving(QObject* context);
  Q_INVOKABLE void copyNow();
  Q_INVOKABLE void releaseHeld();
  // The keep-in dialog of an album or folder the contents section lists.
  Q_INVOKABLE void openCollection(QObject* context, const QString& collectionId, const QString& name);
  Q_INVOKABLE void togglePause();
  Q_INVOKABLE void moveNow();
  Q_INVOKABLE void checkNow();
  // The card of a home move to this store that stopped part way; made again for another store.
  Q_INVOKABLE QObject* interruptedCard();

 Q_SIGNALS:
  void changed();

 private:
  void rebuild();
  void followContents();
  ProviderContainer* container_;
  std::unique_ptr<StoresWatch> watch_;
  std::string storeId_;
  std::optional<StorePrice> price_;
  Subscription priceWatch_;
  Subscription mirrorWatch_;
  std::optional<MirrorCardInput> mirror_;
  StoreContentsInput contents_;
  HomeMoveState homeMove_;
  StoreCheckState checks_;
  std::optional<KeepingText> keeping_;
  std::unique_ptr<QObject> card_;
  std::vector<Subscription> watches_;  // of this store's contents, checks and the home move
  StorePageView view_;
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// How the price dialog reads what is typed.
class PriceChecker : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE bool parses(const QString& text, const QString& currency) const {
    return parsePrice(text.toStdString(), currency.toStdString()).has_value();
  }
  Q_INVOKABLE QString error(const QString& text, const QString& currency) const {
    return QString::fromStdString(priceFieldError(text.toStdString(), currency.toStdString()));
  }
};

// Asks for the store's new name and saves it; a record that another device removed or a newer version
// wrote is left alone.
QCoro::Task<> renameStore(QObject* context, ProviderContainer& container, std::string storeId);
// The stored record with the new name; none when it is gone or this version cannot read it whole.
std::optional<storage::StoreRecord> renamedRecord(const std::optional<storage::StoreRecord>& stored,
                                                  const std::string& name);
inline constexpr const char* kNothingRenamed =
    "Nothing was renamed: the store was removed, or a newer version of the app changed it.";
// Opens the price dialog and saves or clears the store's price.
QCoro::Task<> editStorePrice(QObject* context, ProviderContainer& container, StoreEntry entry,
                             std::optional<StorePrice> current, const PricePreset* preset);

}  // namespace ombrel::stores
