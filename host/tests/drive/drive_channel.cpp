#include "host/tests/drive/drive_channel.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QMimeData>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "core/router/router.h"
#include "core/settings/app_settings.h"
#include "core/shell/app_root.h"
#include "core/theme/theme.h"
#include "features/library/screens/thumb_loader.h"
#include "features/sync/scan/library_scanner.h"
#include "testing/src/spin_until.h"

namespace ombrel::testing {
namespace {

QQuickItem* shownItem(QQuickItem* item, const QString& name) {
  if (!item || !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = shownItem(child, name)) return found;
  return nullptr;
}

// A few turns of the event loop, each asleep until an event comes or a short while passes: the loops
// below that look again and again (thumbnails loading, a picture settling) then wait instead of spinning.
void spin(int rounds = 3) {
  for (int i = 0; i < rounds; ++i)
    testing::awaitEvents();
}

// Waits, within a bound, until no shown thumbnail under `root` is still loading.
void letThumbsLoad(QQuickItem* root) {
  const QDeadlineTimer limit(3000);
  while (!limit.hasExpired()) {
    spin();
    bool loading = false;
    for (auto* loader : root->findChildren<ThumbLoader*>()) {
      auto* item = qobject_cast<QQuickItem*>(loader->parent());
      if (item && item->isVisible() && loader->state() == ThumbLoader::Loading) loading = true;
    }
    if (!loading) return;
  }
}

QJsonValue toJson(const QVariant& value) {
  if (auto* object = value.value<QObject*>()) return object->objectName();
  return QJsonValue::fromVariant(value);
}

// Reads "a.b.c" from an object's properties.
QVariant readPath(QObject* object, const QString& path) {
  QVariant value;
  for (const QString& part : path.split('.')) {
    if (!object) return {};
    value = object->property(part.toUtf8().constData());
    object = value.value<QObject*>();
  }
  return value;
}

// The whole grid, walked from top to bottom as a person scrolls it: each day's label and count, and for
// each cell whether its thumbnail is drawn. The view goes back to the top afterwards.
QJsonObject walkGrid(QQuickItem* root) {
  QJsonObject out;
  auto* grid = shownItem(root, QStringLiteral("timelineGrid"));
  auto* flick = shownItem(root, QStringLiteral("timelineFlick"));
  if (!grid || !flick) return out;
  auto* controller = grid->property("controller").value<QObject*>();
  std::map<int, QJsonObject> days;
  std::map<int, QJsonObject> cells;
  const qreal page = std::max<qreal>(100, flick->height() * 0.8);
  const qreal end = std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
  for (qreal y = 0;; y = std::min(end, y + page)) {
    flick->setProperty("contentY", y);
    spin();
    letThumbsLoad(grid);
    for (auto* item : grid->findChildren<QQuickItem*>()) {
      if (!item->isVisible()) continue;
      if (item->property("label").isValid() && item->property("section").isValid()) {
        const int section = item->property("section").toInt();
        if (section < 0) continue;
        days[section] = QJsonObject{{"label", item->property("label").toString()},
                                    {"count", item->property("count").toInt()}};
      } else if (item->property("fileId").isValid() && item->property("index").isValid() &&
                 item->property("pendingPhase").isValid()) {
        const int index = item->property("index").toInt();
        if (index < 0) continue;
        bool picture = false;
        for (auto* loader : item->findChildren<ThumbLoader*>())
          picture = picture || loader->state() == ThumbLoader::Picture;
        QJsonObject cell{{"id", item->property("fileId").toString()},
                         {"video", item->property("isVideo").toBool()},
                         {"phase", item->property("pendingPhase").toString()},
                         {"picture", picture}};
        auto& kept = cells[index];
        if (!kept.value("picture").toBool()) kept = cell;
      }
    }
    if (y >= end) break;
  }
  flick->setProperty("contentY", 0);
  spin();
  // Counted after the walk, whose turns of the event loop may bring a newer list: the count goes with
  // the cells.
  out["photos"] = controller ? controller->property("photoCount").toInt() : -1;
  QJsonArray dayList;
  for (auto& [section, day] : days)
    dayList.append(day);
  QJsonArray cellList;
  for (auto& [index, cell] : cells)
    cellList.append(cell);
  out["days"] = dayList;
  out["cells"] = cellList;
  return out;
}

// Scrolls the grid until the cell at `index` is wholly in view.
QQuickItem* revealCell(QQuickItem* root, int index) {
  auto* grid = shownItem(root, QStringLiteral("timelineGrid"));
  auto* flick = shownItem(root, QStringLiteral("timelineFlick"));
  if (!grid || !flick) return nullptr;
  const qreal page = std::max<qreal>(100, flick->height() * 0.5);
  const qreal end = std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
  for (qreal y = 0;; y = std::min(end, y + page)) {
    flick->setProperty("contentY", y);
    spin();
    for (auto* item : grid->findChildren<QQuickItem*>()) {
      if (!item->isVisible() || !item->property("pendingPhase").isValid() ||
          item->property("index").toInt() != index)
        continue;
      const QRectF box = item->mapRectToItem(flick, QRectF(0, 0, item->width(), item->height()));
      if (box.top() >= 0 && box.bottom() <= flick->height()) return item;
    }
    if (y >= end) return nullptr;
  }
}

// The fixed font and motion of the screenshot references, in either palette.
void setLook(bool dark) {
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + file);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(14);
  font.setHintingPreference(QFont::PreferNoHinting);
  QGuiApplication::setFont(font);
  Theme::instance().setReducedMotion(true);
  Theme::instance().setDark(dark);
  Theme::instance().setTextScale(1);
  Theme::instance().setVerticalDensity(-2);
}

int64_t peakMemoryKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

// When each file's cell first showed its own thumbnail, with no upload under way, since the last drop:
// stamped as it happens, from the cells' and thumbnails' own signals, so that a figure does not include
// the wait for the test's next look.
class ShownClock : public QObject {
  Q_OBJECT
 public:
  explicit ShownClock(QObject* parent) : QObject(parent) {}

  void start(QQuickItem* root) {
    dropMs_ = QDateTime::currentMSecsSinceEpoch();
    shownMs_ = {};
    attach(root);
    watchCells();
  }

  // The photos page may have made its grid since; an empty library hides it.
  void attach(QQuickItem* root) {
    if (auto* grid = anyItem(root, QStringLiteral("timelineGrid")); grid && grid != grid_) {
      grid_ = grid;
      // New cells are made as the grid builds.
      connect(grid, SIGNAL(built()), this, SLOT(watchCells()));
      watchCells();
    }
  }

  QJsonObject times() const { return {{"dropMs", dropMs_}, {"shownMs", shownMs_}}; }

 private Q_SLOTS:
  void watchCells() {
    if (!grid_) return;
    for (auto* item : grid_->findChildren<QQuickItem*>()) {
      if (!isCell(item) || item->property("shownClockWatched").toBool()) continue;
      item->setProperty("shownClockWatched", true);
      QQmlProperty(item, QStringLiteral("pendingPhase")).connectNotifySignal(this, SLOT(look()));
      QQmlProperty(item, QStringLiteral("fileId")).connectNotifySignal(this, SLOT(look()));
      for (auto* loader : item->findChildren<ThumbLoader*>())
        connect(loader, &ThumbLoader::stateChanged, this, &ShownClock::look);
      stamp(item);
    }
  }

  void look() {
    QObject* from = sender();
    while (from && !isCell(from))
      from = from->parent();
    if (from) stamp(from);
  }

 private:
  static QQuickItem* anyItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (auto* child : item->childItems())
      if (auto* found = anyItem(child, name)) return found;
    return nullptr;
  }

  static bool isCell(QObject* object) {
    return object->property("fileId").isValid() && object->property("pendingPhase").isValid() &&
           object->property("index").isValid();
  }

  void stamp(QObject* cell) {
    const QString id = cell->property("fileId").toString();
    if (dropMs_ < 0 || id.isEmpty() || shownMs_.contains(id) ||
        !cell->property("pendingPhase").toString().isEmpty())
      return;
    for (auto* loader : cell->findChildren<ThumbLoader*>()) {
      if (loader->state() != ThumbLoader::Picture || loader->fileId() != id) continue;
      shownMs_[id] = QDateTime::currentMSecsSinceEpoch();
      return;
    }
  }

  QPointer<QQuickItem> grid_;
  qint64 dropMs_ = -1;
  QJsonObject shownMs_;
};

QCoro::Task<> turnAppLockOn(ProviderContainer& container) {
  try {
    co_await container.notifier(appSettingsProvider).setAppLockEnabled(true);
  } catch (...) {
  }
}

}  // namespace

DriveChannel::DriveChannel(const QString& socketPath, QQuickWindow* window, ProviderContainer& container)
    : window_(window), container_(container) {
  // From the first page on, as the screenshot references are made: no motion to catch half-way.
  setLook(false);
  new ShownClock(this);
  QLocalServer::removeServer(socketPath);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(socketPath)) qFatal("the drive socket cannot listen");
  connect(&server_, &QLocalServer::newConnection, this, &DriveChannel::accept);
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { ending_ = true; });
}

DriveChannel::~DriveChannel() = default;

void DriveChannel::accept() {
  while (auto* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    // The test program went (done, or failed and gone): this program goes too, the normal way, so that
    // its bus and keyring end with it and nothing is left running. Not once it is ending already (the
    // test quits it, then lets go): an exit asked then cuts short every loop the program's end still
    // runs to let its background work come back.
    connect(socket, &QLocalSocket::disconnected, this, [this] {
      if (!ending_) QCoreApplication::exit(0);
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void DriveChannel::readFrom(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    const auto request = QJsonDocument::fromJson(socket->readLine()).object();
    QJsonObject reply;
    if (!window_) {
      reply["error"] = "no window";
    } else {
      reply = answer(request);
    }
    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + "\n");
    socket->flush();
  }
}

QJsonObject DriveChannel::answer(const QJsonObject& request) {
  const QString what = request.value("do").toString();
  const QString name = request.value("name").toString();
  QQuickWindow* window = window_;
  QQuickItem* root = window->contentItem();
  spin();
  if (what == "where") {
    return {{"location", QString::fromStdString(AppRoot::instance().router()->currentLocation())},
            {"width", window->width()},
            {"height", window->height()}};
  }
  if (what == "shown") {
    auto* item = shownItem(root, name);
    return {{"shown", item != nullptr}, {"focus", item && item->hasActiveFocus()}};
  }
  if (what == "click") {
    auto* item = shownItem(root, name);
    if (!item || item->width() <= 0) return {{"ok", false}};
    const QRectF now = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // Only an item that stood still since it was last seen: it may be sliding in.
    if (std::exchange(lastSeen_[name], now) != now) return {{"ok", false}};
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, now.center().toPoint());
    spin();
    return {{"ok", true}};
  }
  if (what == "reveal") {
    auto* item = shownItem(root, name);
    if (!item) return {{"ok", false}};
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (!up->inherits("QQuickFlickable")) continue;
      auto* content = up->property("contentItem").value<QQuickItem*>();
      const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
      const qreal most = up->property("contentHeight").toReal() - up->height();
      up->setProperty("contentY", std::clamp(top - 40, 0.0, std::max(0.0, most)));
      break;
    }
    spin();
    return {{"ok", true}};
  }
  if (what == "type") {
    for (QChar c : request.value("text").toString()) {
      if (c.isLetterOrNumber() && c.unicode() < 128) {
        QTest::keyClick(window, c.toLatin1());
      } else {
        QTest::sendKeyEvent(QTest::Press, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    }
    spin();
    return {{"ok", true}};
  }
  if (what == "key") {
    const QKeySequence sequence(request.value("key").toString());
    if (sequence.isEmpty()) return {{"ok", false}};
    QTest::keyClick(window, sequence[0].key(), sequence[0].keyboardModifiers());
    spin();
    return {{"ok", true}};
  }
  if (what == "read") {
    QObject* object = shownItem(root, name);
    if (object && request.contains("child"))
      object = object->findChild<QObject*>(request.value("child").toString());
    if (!object) return {{"shown", false}};
    return {{"shown", true}, {"value", toJson(readPath(object, request.value("path").toString()))}};
  }
  if (what == "clickCell") {
    auto* cell = revealCell(root, request.value("index").toInt());
    if (!cell) return {{"ok", false}};
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
    spin();
    return {{"ok", true}};
  }
  if (what == "drop") {
    findChild<ShownClock*>()->start(root);
    QByteArray uris;
    for (const auto& path : request.value("paths").toArray())
      uris += QUrl::fromLocalFile(path.toString()).toEncoded() + "\r\n";
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uris);
    const QPoint at(window->width() / 2, window->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    spin();
    return {{"ok", drop.isAccepted()}};
  }
  if (what == "size") {
    window->resize(request.value("width").toInt(window->width()),
                   request.value("height").toInt(window->height()));
    spin();
    return {{"ok", true}, {"width", window->width()}, {"height", window->height()}};
  }
  if (what == "texts") {
    // Every text shown under the named item (the whole window without a name), top to bottom.
    QQuickItem* under = name.isEmpty() ? root : shownItem(root, name);
    QJsonArray texts;
    if (under) {
      std::vector<std::pair<qreal, QString>> found;
      std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() <= 0) return;
        const QVariant text = item->property("text");
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty() &&
            !item->inherits("QQuickTextInput") && !item->inherits("QQuickAbstractButton"))
          found.emplace_back(item->mapToScene(QPointF(0, 0)).y(), text.toString());
        for (auto* child : item->childItems())
          collect(child);
      };
      collect(under);
      std::stable_sort(found.begin(), found.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [y, text] : found)
        texts.append(text);
    }
    return {{"texts", texts}};
  }
  if (what == "focus") {
    // The item holding the keyboard focus and its ancestors, for a failure's message.
    QJsonArray chain;
    for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
      chain.append(QString::fromLatin1(item->metaObject()->className()) + QLatin1Char(' ') +
                   item->objectName());
    return {{"chain", chain}};
  }
  if (what == "grid") {
    findChild<ShownClock*>()->attach(root);
    return walkGrid(root);
  }
  if (what == "shownTimes") return findChild<ShownClock*>()->times();
  if (what == "look") {
    setLook(request.value("dark").toBool());
    spin(10);
    return {{"ok", true}};
  }
  if (what == "shot") {
    // The pointer rests off the controls, and the picture is taken once two grabs in a row agree.
    QTest::mouseMove(window, QPoint(window->width() - 2, window->height() - 2));
    QImage last = window->grabWindow();
    const QDeadlineTimer limit(5000);
    while (!limit.hasExpired()) {
      spin(5);
      QImage now = window->grabWindow();
      if (now == last) break;
      last = std::move(now);
    }
    return {{"ok", last.save(request.value("file").toString())}};
  }
  if (what == "memory") {
    return {{"peakKb", static_cast<qint64>(peakMemoryKb())},
            {"pid", static_cast<qint64>(QCoreApplication::applicationPid())}};
  }
  if (what == "scans") {
    // How far each background scan of this device got (its counts, none while they load), as the
    // background-work rows read it.
    QJsonArray scans;
    const std::pair<const char*, const Provider<std::shared_ptr<LibraryScanner>>*> all[] = {
        {"face", &faceScanWorkProvider},
        {"text", &textScanWorkProvider},
        {"clip", &clipScanWorkProvider},
        {"near", &nearScanWorkProvider}};
    for (const auto& [scan, provider] : all) {
      std::shared_ptr<LibraryScanner> scanner;
      try {
        scanner = container_.read(*provider);
      } catch (const std::exception&) {
        // A scan that could not start has no row.
      }
      if (!scanner) continue;
      const ScanSnapshot seen = scanner->snapshot();
      QJsonObject row{{"scan", scan}, {"phase", static_cast<int>(seen.status.phase)}};
      if (seen.counts) {
        row["done"] = static_cast<qint64>(seen.counts->done);
        row["total"] = static_cast<qint64>(seen.counts->total);
      }
      scans.append(row);
    }
    return {{"scans", scans}};
  }
  if (what == "appLock") {
    // What the settings' switch does; the settings page is not in the app yet.
    turnAppLockOn(container_);
    return {{"ok", true}};
  }
  return {{"error", "unknown request " + what}};
}

}  // namespace ombrel::testing

#include "drive_channel.moc"
