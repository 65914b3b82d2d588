import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One choice of a choice dialog: its label (in the error colour when destructive) and detail lines.
AbstractButton {
  id: row
  property string label: ""
  property var details: []
  property bool destructive: false

  focusPolicy: Qt.StrongFocus
  leftPadding: 12
  rightPadding: 12
  topPadding: 10
  bottomPadding: 10
  implicitWidth: implicitContentWidth + leftPadding + rightPadding
  implicitHeight: implicitContentHeight + topPadding + bottomPadding

  contentItem: ColumnLayout {
    spacing: 2
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: row.label
      font: Theme.titleSmall
      color: row.destructive ? Theme.error : Theme.onSurface
      wrapMode: Text.Wrap
    }
    Repeater {
      model: row.details
      Text {
        textFormat: Text.PlainText
        required property string modelData
        Layout.fillWidth: true
        text: modelData
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
  }

  background: Rectangle {
    radius: 12
    color: Theme.surfaceContainerHighest
    Behavior on color { ColorAnimation { duration: Theme.motion(200) } }
    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: Theme.onSurface
      opacity: row.down ? 0.10 : row.hovered ? 0.06 : 0
    }
    FocusRing {
      shown: row.activeFocus
      ringRadius: 12
    }
  }
}
