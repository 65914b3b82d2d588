import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The thin strip under the pages while a restore job is kept: its progress on top, what it does now and
// one action at the end. A tap elsewhere opens the restore page. Without a job it takes no space.
Item {
  id: bar
  property QtObject model: null
  readonly property bool shown: model !== null && model.shown
  objectName: "restoreStatusBar"
  implicitHeight: shown ? 40 : 0
  height: implicitHeight
  clip: true
  opacity: shown ? 1 : 0
  Behavior on opacity { NumberAnimation { duration: Theme.motion(180) } }

  Accessible.role: Accessible.StatusBar
  Accessible.name: model ? model.text : ""

  Rectangle {
    anchors.fill: parent
    color: Theme.surfaceContainerLow
  }

  TapHandler {
    onTapped: if (bar.model) bar.model.open()
  }

  AppProgress {
    anchors.left: parent.left
    anchors.right: parent.right
    height: 2
    value: bar.model ? bar.model.progress : 0
    paused: !bar.model || bar.model.muted
  }

  RowLayout {
    anchors.fill: parent
    anchors.topMargin: 2
    anchors.leftMargin: 12
    anchors.rightMargin: 4
    spacing: 0

    Text {
      objectName: "restoreBarText"
      Layout.fillWidth: true
      Layout.alignment: Qt.AlignVCenter
      textFormat: Text.PlainText
      text: bar.model ? bar.model.text : ""
      maximumLineCount: 2
      wrapMode: Text.Wrap
      elide: Text.ElideRight
      font: Theme.bodyMedium
      color: bar.model && bar.model.textIsError ? Theme.error : Theme.onSurfaceVariant
    }
    OneLineText {
      objectName: "restoreBarFailed"
      visible: text !== ""
      Layout.leftMargin: 12
      Layout.rightMargin: 4
      Layout.maximumWidth: bar.width / 3
      text: bar.model ? bar.model.failedLine : ""
      font: Theme.bodySmall
      color: Theme.error
    }
    // One action, cross-faded; only the one shown takes space and input.
    Item {
      id: actions
      readonly property string action: bar.model ? bar.model.action : ""
      implicitWidth: action === "cancel" ? cancelButton.implicitWidth
          : action === "resume" ? resumeButton.implicitWidth
          : action === "retry" ? retryButton.implicitWidth
          : action === "done" ? doneGroup.implicitWidth : 0
      implicitHeight: 36
      Layout.alignment: Qt.AlignVCenter

      component BarButton: AppButton {
        required property string actionName
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        implicitHeight: 36
        leftPadding: 8
        rightPadding: 8
        opacity: actions.action === actionName ? 1 : 0
        visible: opacity > 0
        enabled: actions.action === actionName
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
      }
      BarButton {
        id: cancelButton
        objectName: "restoreBarCancel"
        actionName: "cancel"
        text: "Cancel"
        onClicked: bar.model.cancel()
      }
      BarButton {
        id: resumeButton
        objectName: "restoreBarResume"
        actionName: "resume"
        text: "Resume"
        onClicked: bar.model.resume()
      }
      BarButton {
        id: retryButton
        objectName: "restoreBarRetry"
        actionName: "retry"
        text: "Retry"
        onClicked: bar.model.resume()
      }
      Row {
        id: doneGroup
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        opacity: actions.action === "done" ? 1 : 0
        visible: opacity > 0
        enabled: actions.action === "done"
        Behavior on opacity { NumberAnimation { duration: Theme.motion(120) } }
        AppButton {
          objectName: "restoreBarShow"
          visible: bar.model !== null && bar.model.showInFiles
          anchors.verticalCenter: parent.verticalCenter
          implicitHeight: 36
          leftPadding: 8
          rightPadding: 8
          text: "Show in Files"
          onClicked: bar.model.reveal()
        }
        ToolButton {
          objectName: "restoreBarDone"
          anchors.verticalCenter: parent.verticalCenter
          implicitWidth: 44
          implicitHeight: 36
          Accessible.name: "Done"
          ToolTip.visible: hovered
          ToolTip.text: "Done"
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: bar.model.done()
          contentItem: Item {
            Icon { anchors.centerIn: parent; name: "close"; size: 18; color: Theme.onSurface }
          }
          background: ToolBackground { radius: 18 }
        }
      }
    }
  }
}
