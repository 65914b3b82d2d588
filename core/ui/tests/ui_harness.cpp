#include "core/ui/tests/ui_harness.h"

#include <QtQuickTest/quicktest.h>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/theme/theme.h"
#include "core/theme/tooltip_delay.h"
#include "core/ui/button_return_key.h"
#include "core/ui/focus_highlight.h"
#include "testing/src/spin_until.h"

namespace ombrel::testing {
namespace {

// Animations advance only when the test says so, by whole frames: screenshots and key paths do not
// depend on how fast the machine is.
class SteppedAnimationDriver : public QAnimationDriver {
 public:
  // Qt reads the driver's count as the time since it started and adds it to where its clock stood then:
  // a count kept over the process made the first frame after a rest jump by all earlier tests' time.
  SteppedAnimationDriver() {
    connect(this, &QAnimationDriver::started, this, [this] { elapsed_ = 0; });
  }
  void step(qint64 ms) {
    // Stopped, it has nothing to move; advancing it then would start it with nothing running, and the
    // first animation after made one jump by every step taken since.
    if (!isRunning()) return;
    elapsed_ += ms;
    advance();
  }
  qint64 elapsed() const override { return elapsed_; }

 private:
  qint64 elapsed_ = 0;
};

SteppedAnimationDriver* driver() {
  static auto* instance = [] {
    auto* d = new SteppedAnimationDriver();
    d->install();
    return d;
  }();
  return instance;
}

void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  if (QQuickStyle::name() != QLatin1String("Basic")) QQuickStyle::setStyle(QStringLiteral("Basic"));
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"}) {
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + file);
  }
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(14);
  font.setHintingPreference(QFont::PreferNoHinting);
  QGuiApplication::setFont(font);
  // A text cursor blinks on a timer of wall-clock time: in a screenshot it was there or not by chance.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
  FocusHighlight::install();
  ButtonReturnKey::install();
  driver();
}

// The offscreen platform starts its cursor at (10, 10): inside every window it shows, on the corner of
// whatever is placed there, so an item there was hovered or not by when a frame happened to fall. The
// cursor waits away from every window; a test that wants a hover moves the mouse itself.
void parkCursor() {
  QCursor::setPos(-10'000, -10'000);
}

}  // namespace

UiHarness::UiHarness() : engine_(std::make_unique<QQmlEngine>()) {
  setUpOnce();
  parkCursor();
  engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
  Theme::instance().setDark(false);
  Theme::instance().setReducedMotion(true);
  Theme::instance().setTextScale(1);
  Theme::instance().setVerticalDensity(-2);
  // A tooltip shows only where a test asks for one with a delay of zero.
  setTooltipDelayMs(3'600'000);
  FocusHighlight::instance().setKeyboardMode(false);
}

bool UiHarness::hideModule(const QString& uri) {
  // The modules every screen uses come from Qt's own folder first, so that no later engine of this
  // process finds them remembered under the copy.
  {
    QQmlEngine warm;
    QQmlComponent component(&warm);
    component.setData(
        "import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Layouts\n"
        "import QtQuick.Dialogs\nimport QtQuick.Templates\nimport QtQuick.Controls.impl\n"
        "Item {}\n",
        QUrl());
    std::unique_ptr<QObject> made(component.create());
  }
  static QTemporaryDir copies;
  const QString scratch = copies.filePath(QString(uri).replace(QLatin1Char('.'), QLatin1Char('_')));
  const QStringList parts = uri.split(QLatin1Char('.'));
  QDir from(QLibraryInfo::path(QLibraryInfo::QmlImportsPath));
  QDir().mkpath(scratch);
  QDir to(scratch);
  // Each folder on the way to the module is real, its other entries lead back to Qt's; the module's own
  // folder is left out.
  for (int depth = 0; depth < parts.size(); ++depth) {
    for (const QString& entry : from.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
      if (entry == parts[depth]) continue;
      QFile::link(from.filePath(entry), to.filePath(entry));
    }
    if (depth + 1 == parts.size()) break;
    to.mkpath(parts[depth]);
    to.cd(parts[depth]);
    from.cd(parts[depth]);
  }
  engine_->setImportPathList({QStringLiteral("qrc:/qt/qml"), scratch});
  QQmlComponent probe(engine_.get());
  probe.setData(QByteArray("import ") + uri.toUtf8() + "\nimport QtQml\nQtObject {}\n", QUrl());
  return !probe.isReady();
}

UiHarness::~UiHarness() {
  root_.reset();
  engine_.reset();
  settle(2);
}

QQuickWindow* UiHarness::load(const QString& body, int width, int height) {
  const QString qml =
      QStringLiteral(
          "import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Layouts\nimport Ombrel.Ui\n"
          "ApplicationWindow {\n  width: %1\n  height: %2\n  visible: true\n  color: Theme.surface\n%3\n}\n")
          .arg(width)
          .arg(height)
          .arg(body);
  parkCursor();
  QQmlComponent component(engine_.get());
  component.setData(qml.toUtf8(), QUrl(QStringLiteral("qrc:/test/Main.qml")));
  root_.reset(component.create());
  if (!root_) {
    qWarning("%s", qPrintable(component.errorString()));
    return nullptr;
  }
  auto* window = qobject_cast<QQuickWindow*>(root_.get());
  if (window) {
    window->requestActivate();
    if (!QTest::qWaitForWindowExposed(window)) return nullptr;
  }
  settle();
  return window;
}

QObject* UiHarness::find(const QString& objectName) const {
  return root_ ? root_->findChild<QObject*>(objectName) : nullptr;
}

void UiHarness::settle(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int frame = 0; frame < 10; ++frame)
      driver()->step(16);
  }
  QCoreApplication::processEvents();
}

bool UiHarness::settleUntil(const std::function<bool()>& done, int limitMs) {
  QDeadlineTimer deadline(limitMs);
  settle(1);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    testing::awaitEvents();
    settle(1);
  }
  return true;
}

QImage UiHarness::grab() {
  auto* window = qobject_cast<QQuickWindow*>(root_.get());
  settle();
  return window ? window->grabWindow().convertToFormat(QImage::Format_ARGB32) : QImage();
}

QString screenshotsInBothPalettesIn(const QString& folder, UiHarness& ui, const QString& name) {
  QString problems;
  for (bool dark : {false, true}) {
    Theme::instance().setDark(dark);
    ui.settle();
    const QString problem = compareWithReferenceIn(folder, ui.grab(), name + (dark ? "-dark" : "-light"));
    if (!problem.isEmpty()) problems += problem + QLatin1Char('\n');
  }
  Theme::instance().setDark(false);
  return problems;
}

namespace {

QQuickItem* findNamedItem(QQuickItem* item, const QString& name, bool shownOnly) {
  if (shownOnly && !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (auto* child : item->childItems())
    if (auto* found = findNamedItem(child, name, shownOnly)) return found;
  return nullptr;
}

}  // namespace

QStringList moduleFileErrors(QQmlEngine& engine, const QString& uri) {
  const QString folder =
      QStringLiteral(":/qt/qml/") + QString(uri).replace(QLatin1Char('.'), QLatin1Char('/'));
  QStringList errors;
  int files = 0;
  QDirIterator it(folder, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    ++files;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + path), QQmlComponent::PreferSynchronous);
    if (!spinUntil([&] { return !component.isLoading(); }))
      errors << path + QStringLiteral(": still loading");
    else if (!component.isReady())
      errors << path + QStringLiteral(": ") + component.errorString().trimmed();
  }
  if (files == 0) errors << QStringLiteral("no QML file under ") + folder;
  return errors;
}

QQuickItem* findItem(QQuickWindow* window, const QString& objectName) {
  return window ? findNamedItem(window->contentItem(), objectName, false) : nullptr;
}

QQuickItem* findShownItem(QQuickWindow* window, const QString& objectName) {
  return window ? findNamedItem(window->contentItem(), objectName, true) : nullptr;
}

namespace {

// Whether every popup holding the item has finished opening: a click while its enter transition still
// scales it may land outside it, and a dismissible popup then closes.
bool popupsOpened(const QQuickItem* item) {
  for (; item; item = item->parentItem()) {
    const QObject* owner = item->parent();
    if (owner && owner->inherits("QQuickPopup") && !owner->property("opened").toBool()) return false;
  }
  return true;
}

}  // namespace

bool clickItem(UiHarness& ui, QQuickWindow* window, const QString& objectName) {
  QQuickItem* item = nullptr;
  QRectF last;
  int steady = 0;
  // Three rounds in the same place: on a loaded machine one round may pass without an animation step.
  const bool still = spinUntil([&] {
    ui.settle(1);
    item = findShownItem(window, objectName);
    if (!item || item->width() <= 0 || item->height() <= 0 || !popupsOpened(item)) return false;
    // Layouts place their items when the window polishes: until then the place is the old one.
    if (QQuickTest::qIsPolishScheduled(window)) return false;
    const QRectF now = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    steady = std::exchange(last, now) == now ? steady + 1 : 0;
    return steady >= 3;
  });
  if (!still) return false;
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  // The pointer leaves as a hand does: what comes under a resting pointer takes its hover at whichever
  // frame came first, so a later screenshot showed it or not.
  QTest::mouseMove(window, QPoint(-1, -1));
  ui.settle();
  return true;
}

std::vector<QString> hostileNames() {
  return {QStringLiteral("<img src=x>.jpg"),
          QStringLiteral("<b>bold</b>.jpg"),
          QStringLiteral("<a href=\"file:///etc/passwd\">x</a>"),
          QStringLiteral("&lt;tag&gt; &amp; co.png"),
          QString::fromUtf8("\u202Egpj.exe"),
          QStringLiteral("<u>") + QString(200, QLatin1Char('w')) + QStringLiteral("</u>.heic")};
}

namespace {

struct DrawnText {
  QString raw;
  QString drawn;
  bool markup = false;
  QString where;
};

// The text an item draws: its text, or the plain text of its markup where it reads it as markup.
std::optional<DrawnText> drawnTextOf(QQuickItem* item) {
  const bool text = item->inherits("QQuickText");
  const bool edit = item->inherits("QQuickTextEdit");
  if (!text && !edit) return std::nullopt;
  DrawnText out;
  out.raw = item->property("text").toString();
  const int format = item->property("textFormat").toInt();
  // Text: 0 plain, 1 rich, 2 auto, 4 styled, 8 Markdown; TextEdit: 0 plain, 1 rich, 2 auto, 3 Markdown.
  const bool markdown = text ? format == 8 : format == 3;
  out.markup = format != 0 && (format != 2 || Qt::mightBeRichText(out.raw));
  if (markdown) {
    QTextDocument document;
    document.setMarkdown(out.raw);
    out.drawn = document.toPlainText();
  } else {
    out.drawn = out.markup ? QTextDocumentFragment::fromHtml(out.raw).toPlainText() : out.raw;
  }
  for (QQuickItem* at = item; at; at = at->parentItem()) {
    if (at->objectName().isEmpty()) continue;
    out.where = at->objectName();
    break;
  }
  out.where += QLatin1Char('/') + QString::fromLatin1(item->metaObject()->className());
  return out;
}

void collectDrawn(QQuickItem* item, std::vector<DrawnText>& out) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  if (auto drawn = drawnTextOf(item)) out.push_back(std::move(*drawn));
  for (auto* child : item->childItems())
    collectDrawn(child, out);
}

// A long name is cut on its line: it is recognised by its start.
QString markOf(const QString& name) {
  return name.size() > 40 ? name.left(24) : name;
}

}  // namespace

QStringList hostileNameProblems(QQuickWindow* window, const std::vector<QString>& names) {
  QStringList problems;
  if (!window) return {QStringLiteral("no window")};
  // Lists make their rows and layouts place them when the window is drawn: draw it until nothing moves.
  for (int frame = 0; frame < 3; ++frame) {
    window->grabWindow();
    QCoreApplication::processEvents();
  }
  std::vector<DrawnText> texts;
  collectDrawn(window->contentItem(), texts);
  for (const QString& name : names) {
    const QString mark = markOf(name);
    bool literal = false;
    for (const auto& text : texts) {
      if (text.markup && text.raw.contains(mark))
        problems << QStringLiteral("%1 draws as markup: %2").arg(text.where, text.raw.left(80));
      if (!text.markup && text.drawn.contains(mark)) literal = true;
      // A text that means markup for its own styling must escape the name, so it still draws it whole.
      if (text.markup && !text.raw.contains(mark) && text.drawn.contains(mark)) literal = true;
    }
    if (!literal) problems << QStringLiteral("not drawn as it is: %1").arg(mark);
  }
  problems.removeDuplicates();
  return problems;
}

QQuickItem* focusRingOf(QQuickItem* control) {
  std::function<QQuickItem*(QQuickItem*)> look = [&](QQuickItem* item) -> QQuickItem* {
    if (!item) return nullptr;
    if (item->objectName() == QLatin1String("focusRing")) return item;
    for (auto* child : item->childItems())
      if (auto* found = look(child)) return found;
    return nullptr;
  };
  return control ? look(control->property("background").value<QQuickItem*>()) : nullptr;
}

bool TabWalk::reaches(QQuickItem* item) const {
  return item && std::find(reached.begin(), reached.end(), item) != reached.end();
}

TabWalk tabThrough(UiHarness& ui, QQuickWindow* window, int limit) {
  TabWalk walk;
  for (int i = 0; i < limit; ++i) {
    QTest::keyClick(window, Qt::Key_Tab);
    ui.settle();
    QQuickItem* at = window->activeFocusItem();
    if (!at || walk.reaches(at)) break;
    walk.reached.push_back(at);
    if (!at->inherits("QQuickAbstractButton")) continue;
    QQuickItem* ring = focusRingOf(at);
    if (!ring || ring->opacity() != 1.0) walk.ringless << at->property("text").toString();
  }
  return walk;
}

}  // namespace ombrel::testing
