import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// The item's main actions in cells of equal width, at most 560 wide and centred; icons alone, icon and
// label in a line, or icon above label, by the window's size.
Item {
  id: bar
  property QtObject controller
  property bool shown: true
  readonly property string layout: controller ? controller.barLayout : "inline"
  height: (controller ? controller.barHeight : 48) + 8
  opacity: shown ? 1 : 0
  enabled: shown
  Behavior on y { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.OutCubic } }
  Behavior on opacity { NumberAnimation { duration: Theme.motion(200); easing.type: Easing.OutCubic } }

  Row {
    id: row
    readonly property var actions: bar.controller ? bar.controller.bottomButtons : []
    readonly property string waiting: bar.controller ? bar.controller.waitingText : ""
    // A file waiting to upload: the label takes the width its one action leaves.
    readonly property real cell: waiting !== "" ? Math.min(width / 2, 200)
        : actions.length > 0 ? width / actions.length : width
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 4
    width: Math.min(560, bar.width - 8)
    height: bar.height - 8

    Text {
      textFormat: Text.PlainText
      objectName: "viewerWaitingLabel"
      visible: row.waiting !== ""
      width: visible ? row.width - row.cell : 0
      height: row.height
      verticalAlignment: Text.AlignVCenter
      leftPadding: 8
      text: row.waiting
      font: Theme.bodyMedium
      color: Theme.onViewer
      wrapMode: Text.Wrap
      maximumLineCount: 2
      elide: Text.ElideRight
    }

    Repeater {
      model: row.actions
      delegate: Item {
        width: row.cell
        height: row.height
        AbstractButton {
          id: action
          objectName: "viewerBottom_" + modelData.name
          anchors.centerIn: parent
          width: bar.layout === "icons" ? 44 : Math.min(parent.width, Math.max(64, implicitContentWidth + 16))
          height: bar.layout === "stacked" ? parent.height : 40
          focusPolicy: Qt.NoFocus
          Accessible.name: modelData.label
          ToolTip.visible: hovered
          ToolTip.text: bar.layout === "icons" ? modelData.tooltip : modelData.hint
          ToolTip.delay: Theme.tooltipDelayMs
          onClicked: bar.controller.trigger(modelData.name)
          background: Rectangle {
            radius: bar.layout === "stacked" ? 12 : height / 2
            color: Theme.onViewer
            opacity: action.down ? 0.16 : action.hovered ? 0.10 : 0
          }
          contentItem: Item {
            implicitWidth: bar.layout === "inline" ? lineRow.implicitWidth : stack.implicitWidth
            Icon {
              visible: bar.layout === "icons"
              anchors.centerIn: parent
              name: modelData.icon
              color: Theme.onViewer
            }
            Row {
              id: lineRow
              visible: bar.layout === "inline"
              anchors.centerIn: parent
              spacing: 8
              Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: modelData.icon
                size: 20
                color: Theme.onViewer
              }
              Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.cell - 44)
                text: modelData.label
                font: Theme.labelLarge
                color: Theme.onViewer
                elide: Text.ElideRight
                maximumLineCount: 1
              }
            }
            Column {
              id: stack
              visible: bar.layout === "stacked"
              anchors.centerIn: parent
              spacing: 2
              Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: modelData.icon
                size: 24
                color: Theme.onViewer
              }
              Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, row.cell - 16)
                text: modelData.label
                font: Theme.labelMedium
                color: Theme.onViewer
                elide: Text.ElideRight
                maximumLineCount: 1
              }
            }
          }
        }
      }
    }
  }
}
