import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// The content of one menu entry: an icon slot (kept empty so labels line up), the label and an optional
// subtitle, the key hint at the right and an optional trailing view.
RowLayout {
  id: row
  property string iconName: ""
  property string label: ""
  property string subtitle: ""
  property string shortcut: ""
  property color tint: "transparent"
  property Item trailing
  property bool dimmed: false
  readonly property bool tinted: tint.a > 0
  spacing: 0

  Icon {
    Layout.preferredWidth: 20
    Layout.preferredHeight: 20
    Layout.rightMargin: 12
    name: row.iconName
    size: 20
    color: row.tinted ? row.tint : Theme.onSurfaceVariant
    opacity: row.dimmed ? (Theme.dark ? 0.5 : 0.38) : 1
  }
  // Fills the row, so a label or subtitle longer than the menu is shortened within it, never cut at its edge.
  ColumnLayout {
    Layout.fillWidth: true
    Layout.minimumWidth: 0
    spacing: 0
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      text: row.label
      font: Theme.bodyMedium
      color: row.tinted ? row.tint : Theme.onSurface
      opacity: row.dimmed ? 0.38 : 1
      elide: Text.ElideRight
      wrapMode: Text.Wrap
      maximumLineCount: Ui.menuLabelLines(Theme.textScale)
    }
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      visible: row.subtitle !== ""
      text: row.subtitle
      font: Theme.bodySmall
      color: Theme.onSurfaceVariant
      elide: Text.ElideRight
    }
  }
  Text {
    textFormat: Text.PlainText
    Layout.leftMargin: 24
    Layout.maximumWidth: 120 * Theme.textScale
    visible: row.shortcut !== ""
    text: row.shortcut
    font: Theme.bodySmall
    // Greyed with its label, never darker than it.
    color: row.dimmed ? Theme.onSurface : Theme.onSurfaceVariant
    opacity: row.dimmed ? 0.38 : 1
    elide: Text.ElideRight
    maximumLineCount: 1
  }
  Item {
    id: trailingSlot
    Layout.leftMargin: 8
    visible: row.trailing !== null
    implicitWidth: row.trailing ? row.trailing.implicitWidth : 0
    implicitHeight: row.trailing ? row.trailing.implicitHeight : 0
  }
  onTrailingChanged: if (trailing) trailing.parent = trailingSlot
  Component.onCompleted: if (trailing) trailing.parent = trailingSlot
}
