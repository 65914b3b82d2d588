import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// The camera's pull at the top of the album it fills: its step in one line, and the buttons to start,
// stop or retry it and to open the camera's settings. Nothing when no camera fills the album.
Item {
  id: strip
  objectName: "cameraAlbumStrip"
  property QtObject model: null
  property string albumId: ""
  readonly property var p: model ? (model.revision, model.strip(albumId)) : ({ state: "none" })
  readonly property bool shown: p.state === "shown"
  // The pull button keeps its label only in a window wide enough for it.
  readonly property bool wide: (Window.window ? Window.window.width : width) >= 420
  readonly property string textKey: shown ? p.step + "\n" + p.title : ""

  visible: shown
  implicitWidth: 320
  implicitHeight: shown ? card.height + 16 : 0

  Rectangle {
    id: card
    x: 16
    y: 8
    width: strip.width - 32
    height: row.implicitHeight + 12 + 10 + 3 + 8
    radius: 12
    color: Theme.surfaceContainer

    RowLayout {
      id: row
      x: 16
      y: 12
      width: parent.width - 24
      spacing: 12

      Icon {
        objectName: "stripIcon"
        Layout.alignment: Qt.AlignVCenter
        name: strip.shown ? strip.p.icon : ""
        size: 28
        color: strip.shown && strip.p.error ? Theme.error : Theme.primary
      }

      FadeSwitcher {
        id: texts
        objectName: "stripTexts"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        duration: Theme.fadeMs
        key: strip.textKey
        component: Component {
          Column {
            width: texts.width
            spacing: 2
            Text {
              objectName: "stripTitle"
              width: parent.width
              textFormat: Text.PlainText
              wrapMode: Text.Wrap
              maximumLineCount: 2
              elide: Text.ElideRight
              text: strip.shown ? strip.p.title : ""
              font: Theme.titleSmall
              color: Theme.onSurface
            }
            Text {
              objectName: "stripDetail"
              width: parent.width
              visible: text !== ""
              textFormat: Text.PlainText
              wrapMode: Text.Wrap
              maximumLineCount: 4
              elide: Text.ElideRight
              text: strip.shown ? strip.p.detail : ""
              font: Theme.bodySmall
              color: strip.shown && strip.p.error ? Theme.error : Theme.onSurfaceVariant
            }
          }
        }
      }

      AppButton {
        id: wideButton
        objectName: "stripPullButton"
        visible: strip.shown && strip.p.settled && strip.wide
        enabled: strip.shown && strip.p.pullEnabled
        Layout.alignment: Qt.AlignVCenter
        variant: "filled"
        leftPadding: 12
        text: strip.shown ? strip.p.pullLabel : ""
        onClicked: strip.model.pull(strip.p.id)
        contentItem: Row {
          spacing: 6
          Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: strip.shown ? strip.p.pullIcon : ""
            size: 18
            color: wideButton.foreground
          }
          Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: wideButton.text
            font: wideButton.font
            color: wideButton.foreground
          }
        }
      }
      ToolButton {
        id: narrowButton
        objectName: "stripPullIconButton"
        readonly property string label: strip.shown ? strip.p.pullLabel : ""
        visible: strip.shown && strip.p.settled && !strip.wide
        enabled: strip.shown && strip.p.pullEnabled
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: label
        ToolTip.visible: hovered
        ToolTip.text: label
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: strip.model.pull(strip.p.id)
        contentItem: Icon {
          name: strip.shown ? strip.p.pullIcon : ""
          size: 22
          color: narrowButton.enabled ? Theme.onSecondaryContainer : Theme.withOpacity(Theme.onSurface, 0.38)
        }
        background: Rectangle {
          radius: 20
          color: narrowButton.enabled ? Theme.secondaryContainer : Theme.withOpacity(Theme.onSurface, 0.12)
          Rectangle {
            anchors.fill: parent
            radius: 20
            color: Theme.onSecondaryContainer
            opacity: narrowButton.down ? 0.10 : narrowButton.hovered ? 0.08 : 0
          }
          FocusRing {
            shown: narrowButton.activeFocus
            ringRadius: 20
          }
        }
      }
      ToolButton {
        objectName: "stripSettingsButton"
        visible: strip.shown && strip.p.settled
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        Accessible.name: "Camera settings"
        ToolTip.visible: hovered
        ToolTip.text: "Camera settings"
        ToolTip.delay: Theme.tooltipDelayMs
        onClicked: strip.model.open("/camera/" + strip.p.id + "/edit")
        contentItem: Icon { name: "tune"; size: 22 }
        background: ToolBackground { radius: 20 }
      }

      AppButton {
        objectName: "stripWifiButton"
        implicitHeight: 40
        visible: strip.shown && !strip.p.settled && strip.p.wifiButton
        Layout.alignment: Qt.AlignVCenter
        text: "Wi-Fi settings"
        onClicked: strip.model.wifiSettings()
      }
      AppButton {
        objectName: "stripStopButton"
        implicitHeight: 40
        visible: strip.shown && !strip.p.settled
        enabled: strip.shown && strip.p.stopEnabled
        Layout.alignment: Qt.AlignVCenter
        text: strip.shown ? strip.p.stopLabel : ""
        onClicked: strip.model.cancel()
      }
    }

    // The running pull's line; an empty space of the same height once it is settled.
    AppProgress {
      objectName: "stripProgress"
      anchors.left: parent.left
      anchors.right: parent.right
      anchors.bottom: parent.bottom
      anchors.leftMargin: 16
      anchors.rightMargin: 16
      anchors.bottomMargin: 8
      height: 3
      visible: strip.shown && !strip.p.settled
      value: strip.shown ? strip.p.progress : -1
    }
  }
}
