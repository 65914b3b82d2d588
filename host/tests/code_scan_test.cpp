/*
 * Checks the camera scan from two sides: the call that must fail cleanly when there is no camera,
 * and the look of the sheet shown while scanning.
 */
#include "host/code_scan.h"

#include <gtest/gtest.h>

#include <QQuickWindow>

#include "core/ui/tests/ui_harness.h"

namespace ombrel::code_scan_test {

TEST(CodeScan, WithoutACameraTheCallEndsAtOnceWithoutASheet) {
  testing::UiHarness ui;
  QQuickWindow* window = ui.load("", 800, 600);
  ASSERT_NE(window, nullptr);
  // The camera list is handed in as a function, so the test gives an empty one whatever hardware
  // the machine has.
  CodeScan scan(window->contentItem(), &ui.engine(), [] { return QList<QCameraDevice>{}; });
  std::optional<ChannelReply> reply;
  scan.scan("Hold the camera's screen up to this computer's camera", [&](ChannelReply got) { reply = got; });
  ui.settle();
  EXPECT_EQ(reply, ChannelReply::error("no_camera"));
  EXPECT_EQ(testing::findItem(window, "codeScanPreview"), nullptr);
}

TEST(CodeScan, SheetInBothPalettes) {
  testing::UiHarness ui;
  // The sheet is created directly in QML, without CodeScan, so its look can be tested without a
  // scan.
  QQuickWindow* window = ui.load(QStringLiteral(R"(
  Component.onCompleted: {
    const sheet = Qt.createComponent("qrc:/Ombrel/Host/qml/CodeScanSheet.qml").createObject(contentItem, {
      prompt: "Hold the camera's screen up to this computer's camera"
    })
    sheet.open()
  }
)"),
                                 800, 600);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(testing::findItem(window, "codeScanPreview"));
  ui.settle(20);
  // The result lists the problems found, so an empty text means both palettes passed.
  const QString problems = testing::screenshotsInBothPalettes(ui, "code-scan-sheet");
  EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
}

}  // namespace ombrel::code_scan_test
