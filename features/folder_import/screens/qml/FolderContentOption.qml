import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// One answer of the "Watch <name> as" question: an outlined tile with its icon, title and second line.
AbstractButton {
  id: option
  property string iconName: ""
  property string title: ""
  property string line: ""

  focusPolicy: Qt.StrongFocus
  leftPadding: 16
  rightPadding: 16
  topPadding: 12
  bottomPadding: 12
  implicitWidth: implicitContentWidth + leftPadding + rightPadding
  implicitHeight: implicitContentHeight + topPadding + bottomPadding
  Accessible.name: title

  contentItem: RowLayout {
    spacing: 16
    Icon {
      Layout.alignment: Qt.AlignVCenter
      name: option.iconName
      color: Theme.primary
    }
    ColumnLayout {
      Layout.fillWidth: true
      spacing: 2
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: option.title
        font: Theme.titleSmall
        color: Theme.onSurface
        wrapMode: Text.Wrap
      }
      Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        text: option.line
        font: Theme.bodySmall
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
      }
    }
  }

  background: Rectangle {
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: Theme.outlineVariant
    Rectangle {
      anchors.fill: parent
      radius: parent.radius
      color: Theme.onSurface
      opacity: option.down ? 0.10 : option.hovered ? 0.06 : 0
    }
    FocusRing {
      shown: option.activeFocus
      ringRadius: 12
    }
  }
}
