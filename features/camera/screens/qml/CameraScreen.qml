import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One camera and its pull: the step, its progress and result, and the buttons to start, stop or retry.
Rectangle {
  id: screen
  property QtObject model: null
  property bool canGoBack: false
  property var routePage: null
  signal back()
  readonly property string cameraId: routePage && routePage.args && routePage.args.id ? routePage.args.id : ""
  readonly property var p: model ? (model.revision, model.camera(cameraId)) : ({ state: "loading" })
  readonly property bool shown: p.state === "shown"
  objectName: "cameraScreen"
  color: Theme.surface
  focus: true

  Item {
    id: appBar
    anchors.left: parent.left
    anchors.right: parent.right
    height: 56
    RowLayout {
      anchors.fill: parent
      spacing: 0
      ToolButton {
        visible: screen.canGoBack
        Layout.leftMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: "Back"
        onClicked: screen.back()
        contentItem: Icon { name: "arrow_back"; size: 22 }
        background: ToolBackground { radius: 20 }
      }
      OneLineText {
        Layout.leftMargin: screen.canGoBack ? 8 : 24
        Layout.fillWidth: true
        text: screen.shown ? screen.p.name : ""
        font: Theme.titleLarge
        color: Theme.onSurface
      }
      ToolButton {
        objectName: "cameraSettingsButton"
        visible: screen.shown
        enabled: screen.shown && screen.p.settingsEnabled
        Layout.rightMargin: 8
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: "Camera settings"
        ToolTip.visible: hovered
        ToolTip.text: "Camera settings"
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: screen.model.open("/camera/" + screen.cameraId + "/edit")
        contentItem: Icon { name: "tune"; size: 22; opacity: parent.enabled ? 1 : 0.38 }
        background: ToolBackground { radius: 20 }
      }
    }
  }

  EmptyState {
    objectName: "cameraGone"
    anchors.centerIn: parent
    visible: screen.p.state === "gone"
    iconName: "photo_camera"
    title: "This camera was removed"
  }

  Flickable {
    id: flick
    visible: screen.shown
    anchors.top: appBar.bottom
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    contentHeight: panel.implicitHeight + 48
    clip: true
    ScrollBar.vertical: AppScrollBar {}

    ColumnLayout {
      id: panel
      objectName: "pullPanel"
      width: Math.min(440, flick.width - 48)
      x: (flick.width - width) / 2
      y: 24
      spacing: 12

      Icon {
        objectName: "panelIcon"
        Layout.alignment: Qt.AlignHCenter
        name: screen.shown ? screen.p.icon : ""
        size: 56
        color: screen.shown && screen.p.error ? Theme.error
            : screen.shown && screen.p.icon === "check_circle" ? Theme.onSurface : Theme.primary
      }
      Text {
        objectName: "panelTitle"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: screen.shown ? screen.p.title : ""
        font: Theme.headlineSmall
        color: Theme.onSurface
      }
      Text {
        objectName: "panelDetail"
        visible: text !== ""
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: screen.shown ? screen.p.detail : ""
        font: Theme.bodyMedium
        color: screen.shown && screen.p.error ? Theme.error : Theme.onSurfaceVariant
      }
      AppProgress {
        objectName: "panelProgress"
        visible: screen.shown && screen.p.bar
        Layout.fillWidth: true
        Layout.topMargin: 8
        value: screen.shown ? screen.p.progress : -1
      }
      AppButton {
        objectName: "wifiSettingsButton"
        visible: screen.shown && screen.p.wifiButton
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        variant: "outlined"
        text: "Open Wi-Fi settings"
        onClicked: screen.model.wifiSettings()
      }
      AppButton {
        objectName: "pullButton"
        visible: screen.shown && screen.p.pullButton
        enabled: screen.shown && screen.p.pullEnabled
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        variant: "filled"
        text: screen.shown ? screen.p.pullLabel : ""
        onClicked: screen.model.pull(screen.cameraId)
      }
      AppButton {
        objectName: "scanAgainButton"
        visible: screen.shown && screen.p.scanAgain
        Layout.alignment: Qt.AlignHCenter
        text: "Scan its code again"
        onClicked: screen.model.scanAgain(screen.cameraId)
      }
      AppButton {
        objectName: "openAlbumButton"
        visible: screen.shown && screen.p.openAlbum
        Layout.alignment: Qt.AlignHCenter
        text: "Open the album"
        onClicked: screen.model.openAlbum(screen.cameraId)
      }
      AppButton {
        objectName: "stopButton"
        visible: screen.shown && screen.p.stopButton
        enabled: screen.shown && screen.p.stopEnabled
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        variant: "outlined"
        text: screen.shown ? screen.p.stopLabel : ""
        onClicked: screen.model.cancel()
      }
      Text {
        objectName: "panelHint"
        visible: text !== ""
        Layout.fillWidth: true
        Layout.topMargin: 8
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: screen.shown ? screen.p.hint : ""
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
      }
    }
  }
}
