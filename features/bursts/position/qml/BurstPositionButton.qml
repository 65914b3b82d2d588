import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui
import Ombrel.BurstPosition

// The shown photo's place in its burst, as a pill on the viewer's bar; a tap compares the frames.
AbstractButton {
  id: control
  // The burst's ids in grid order (newest first), the shown id, and which of the ids are merged photos.
  property var frames: []
  property string fileId: ""
  property var mergedIds: []
  signal tapped()

  readonly property bool shown: position.shown
  BurstPositionModel {
    id: position
    frames: control.frames
    fileId: control.fileId
    mergedIds: control.mergedIds
  }

  visible: shown
  implicitWidth: shown ? row.implicitWidth + 24 : 0
  implicitHeight: shown ? Math.max(32, row.implicitHeight + 8) : 0
  focusPolicy: Qt.NoFocus
  hoverEnabled: true
  Accessible.role: Accessible.Button
  Accessible.name: position.accessibleName
  ToolTip.visible: hovered && shown
  ToolTip.text: position.tooltip
  ToolTip.delay: Theme.tooltipDelayMs
  onClicked: tapped()
  HoverHandler { cursorShape: Qt.PointingHandCursor }

  background: Rectangle {
    radius: height / 2
    color: Theme.barrier
    border.width: 1
    border.color: Theme.withOpacity(Theme.onViewer, control.hovered ? 0.5 : 0.3)
    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: Theme.onViewer
      opacity: control.down ? 0.16 : control.hovered ? 0.10 : 0
    }
  }
  contentItem: Item {
    Row {
      id: row
      anchors.centerIn: parent
      spacing: 6
      Icon {
        anchors.verticalCenter: parent.verticalCenter
        name: position.icon
        size: 18
        color: Theme.onViewer
      }
      Text {
        objectName: "burstPositionText"
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        text: position.text
        font.family: Theme.labelLarge.family
        font.pixelSize: Theme.labelLarge.pixelSize
        font.weight: Theme.labelLarge.weight
        color: Theme.onViewer
        maximumLineCount: 2
        wrapMode: Text.Wrap
      }
    }
  }
}
