#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QQuickItem>
#include <QRegularExpression>
#include <set>

#include "core/ui/tests/ui_harness.h"
#include "testing/src/leaks_ignored.h"

namespace ombrel {
namespace {

// The Qt dialog types named by the app's QML, in files or in the QML that C++ sources carry.
std::set<QString> qtDialogsInUse() {
  static const QRegularExpression use(
      QStringLiteral(R"(\b(FolderDialog|FileDialog|MessageDialog|ColorDialog|FontDialog)\s*\{)"));
  std::set<QString> types;
  for (const char* folder : {"core", "features", "app", "host"}) {
    QDirIterator files(QStringLiteral(OMBREL_SOURCE_DIR "/") + QLatin1String(folder),
                       {QStringLiteral("*.qml"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (path.contains(QStringLiteral("/tests/"))) continue;
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(file.readAll());
      if (!text.contains(QStringLiteral("QtQuick.Dialogs"))) continue;
      for (auto found = use.globalMatch(text); found.hasNext();)
        types.insert(found.next().captured(1));
    }
  }
  return types;
}

// Qt's own dialogs load modules of their own only when they open, so a screen that loads cleanly says
// nothing of a missing one. Each Qt dialog the app uses is opened here, offscreen, where no portal or
// platform dialog stands in: a machine set up by scripts/setup alone must have everything they need.
TEST(QtDialogs, EveryQtDialogTheAppUsesOpens) {
  const std::set<QString> types = qtDialogsInUse();
  // The watched folders' chooser and the export's fallback at least.
  ASSERT_TRUE(types.contains(QStringLiteral("FolderDialog")));
  for (const QString& type : types) {
    testing::UiHarness ui;
    auto* window = ui.load(QStringLiteral(R"(
      Component.onCompleted: Qt.createQmlObject("import QtQuick.Dialogs\n%1 { objectName: 'probe' }",
                                                contentItem, "probe.qml"))")
                               .arg(type));
    ASSERT_NE(window, nullptr) << type.toStdString();
    QObject* dialog = window->contentItem()->findChild<QObject*>(QStringLiteral("probe"));
    ASSERT_NE(dialog, nullptr) << type.toStdString();
    {
      testing::LeaksIgnored qtIcons;
      QMetaObject::invokeMethod(dialog, "open");
      ui.settle();
      EXPECT_TRUE(dialog->property("visible").toBool()) << type.toStdString() << " did not open";
      QMetaObject::invokeMethod(dialog, "reject");
      ui.settle();
    }
  }
}

}  // namespace
}  // namespace ombrel
