/*
 * Lists the chat exports found on the device and opens a review for the one chosen. refresh()
 * searches on a pool thread and hands the result back to the model's thread, where show() replaces
 * the list and announces the change. It runs when the page opens, when the app becomes active and
 * when a review closes. Opening goes through the parts given to the model; the free functions at
 * the end keep one bound opener for callers anywhere in the program.
 */
#include "features/chats/screens/chats_model.h"

#include <QGuiApplication>
#include <QThreadPool>
#include <QVariantMap>

#include "core/ui/feature_screens.h"
#include "core_base/src/clock.h"
#include "features/chats/watch/chat_watch_marks.h"

namespace ombrel::chats {

ChatsModel::ChatsModel(ChatsPageParts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
  // Filled in once here, so rows() can call it without a check.
  if (!parts_.nowMs) parts_.nowMs = [] { return SystemClock::instance().nowMs(); };
  // Coming back to the app lists Downloads again.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) refresh();
  });
}

ChatsModel::~ChatsModel() {
  *alive_ = false;
}

QString ChatsModel::subtitleOf(const FoundChatExport& found, int64_t nowMs) {
  const char* app = found.app == ChatApp::whatsapp ? "WhatsApp" : "Telegram";
  return QString::fromStdString(std::string(app) + ", " + chatTimeLabel(found.modifiedMs, nowMs));
}

QVariantList ChatsModel::rows() const {
  QVariantList out;
  // Read once, so all rows are labelled against the same moment.
  const int64_t now = parts_.nowMs();
  for (const auto& found : found_) {
    QVariantMap row;
    row[QStringLiteral("title")] = QString::fromStdString(found.title);
    row[QStringLiteral("icon")] =
        found.app == ChatApp::whatsapp ? QStringLiteral("chat") : QStringLiteral("send");
    row[QStringLiteral("subtitle")] = subtitleOf(found, now);
    out.push_back(row);
  }
  return out;
}

void ChatsModel::show(std::vector<FoundChatExport> found) {
  found_ = std::move(found);
  loading_ = false;
  Q_EMIT changed();
}

void ChatsModel::refresh() {
  if (!parts_.find) {
    show({});
    return;
  }
  // Copied for the pool thread, so that it does not read parts_.
  auto find = parts_.find;
  auto alive = alive_;
  QThreadPool::globalInstance()->start([this, find, alive] {
    std::vector<FoundChatExport> found;
    // A failed search counts as finding nothing, so the page still leaves its loading state.
    try {
      found = find();
    } catch (const std::exception&) {
    }
    QMetaObject::invokeMethod(
        this,
        [this, alive, found = std::move(found)]() mutable {
          if (*alive) show(std::move(found));
        },
        Qt::QueuedConnection);
  });
}

void ChatsModel::open(int row) {
  // The row comes from the page, so one that is out of range is ignored.
  if (row < 0 || row >= static_cast<int>(found_.size()) || !parts_.openReview) return;
  auto alive = alive_;
  parts_.openReview(found_[row].path, found_[row].title, [this, alive] {
    if (*alive) refresh();
  });
}

void ChatsModel::openElsewhere() {
  if (!parts_.choose) return;
  auto alive = alive_;
  parts_.choose([this, alive](std::vector<std::string> paths) {
    // Cancelling gives no paths. When several are chosen the first is opened, with an empty title.
    if (!*alive || paths.empty() || !parts_.openReview) return;
    parts_.openReview(paths.front(), "", [this, alive] {
      if (*alive) refresh();
    });
  });
}

void ChatsModel::pageOpened() {
  if (parts_.opened) parts_.opened();
  refresh();
}

void ChatsModel::pageClosed() {
  if (parts_.closed) parts_.closed();
}

namespace {
ChatReviewOpener& reviewOpener() {
  // Created on first use, so it does not depend on the order in which static objects are set up.
  static ChatReviewOpener opener;
  return opener;
}
}  // namespace

void bindChatReview(ChatReviewOpener opener) {
  reviewOpener() = std::move(opener);
}

void openChatReview(const std::string& path, const std::string& title, std::function<void()> closed) {
  // With no opener bound this does nothing, and closed is not called.
  if (reviewOpener()) reviewOpener()(path, title, std::move(closed));
}

void registerChatsScreen(ChatsModel* model) {
  auto& screens = FeatureScreens::instance();
  screens.add(QStringLiteral("ChatsScreen"), QStringLiteral("qrc:/qt/qml/Ombrel/Chats/qml/ChatsScreen.qml"));
  screens.setModel(QStringLiteral("ChatsScreen"), model);
}

}  // namespace ombrel::chats
