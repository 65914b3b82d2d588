import QtQuick
import QtQuick.Controls.Basic
import Ombrel.Ui

// One row of the sidebar: icon, label and an optional dot; the fill shows a drop over it, then the
// selection; the border shows the keyboard cursor. It never takes the focus itself.
AbstractButton {
  id: row
  property string label: ""
  property string iconName: ""
  property bool selected: false
  property bool cursor: false
  property bool dropping: false
  property bool dot: false
  property real indent: 0
  property Item trailing: null
  // A secondary click, at its window position; it never activates the row.
  signal secondaryClicked(real x, real y)
  readonly property color foreground: dropping ? Theme.onPrimary
      : selected ? Theme.onSecondaryContainer : Theme.onSurface
  readonly property color iconForeground: dropping ? Theme.onPrimary
      : selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
  property real dotShown: dot ? 1 : 0
  Behavior on dotShown { NumberAnimation { duration: Theme.motion(120); easing.type: Easing.OutCubic } }

  implicitHeight: 32
  focusPolicy: Qt.NoFocus
  hoverEnabled: true
  Accessible.role: Accessible.ListItem
  Accessible.name: label
  Accessible.selected: selected

  // Takes the secondary button only, so the button underneath never sees it as a click.
  MouseArea {
    anchors.fill: parent
    acceptedButtons: Qt.RightButton
    onClicked: (mouse) => {
      const at = mapToItem(null, mouse.x, mouse.y)
      row.secondaryClicked(at.x, at.y)
    }
  }

  background: Rectangle {
    radius: 8
    color: row.dropping ? Theme.primary
         : row.selected ? Theme.secondaryContainer
         : row.hovered ? Theme.hoverTint : "transparent"
    border.width: row.cursor ? 2 : 0
    border.color: Theme.primary
    Behavior on color { ColorAnimation { duration: Theme.motion(120) } }
  }
  contentItem: Item {
    Icon {
      id: icon
      visible: row.iconName !== ""
      x: 10 + row.indent
      anchors.verticalCenter: parent.verticalCenter
      name: row.iconName
      size: 20
      color: row.iconForeground
      Rectangle {
        objectName: "sidebarDot"
        visible: row.dotShown > 0
        x: parent.width - 7
        y: -1
        width: 8
        height: 8
        radius: 4
        color: Theme.withOpacity(Theme.error, row.dotShown)
        Accessible.role: Accessible.Indicator
        Accessible.name: "Needs attention"
      }
    }
    Text {
      textFormat: Text.PlainText
      anchors.verticalCenter: parent.verticalCenter
      x: (icon.visible ? icon.x + 30 : 10 + row.indent)
      width: parent.width - x - (row.trailing ? row.trailing.width + 12 : 8)
      text: row.label
      elide: Text.ElideRight
      maximumLineCount: 1
      font.family: Theme.bodyMedium.family
      font.pixelSize: Theme.bodyMedium.pixelSize
      font.weight: row.selected ? Font.DemiBold : Font.Normal
      color: row.foreground
    }
  }
}
