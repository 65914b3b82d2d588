import QtQuick
import QtQuick.Layouts
import Ombrel.Ui

// A section's title over a list, with optional trailing views.
RowLayout {
  id: header
  property string title: ""
  property real inset: Theme.compact ? 24 : 16
  property real topGap: 24
  default property alias trailing: trailingRow.data
  spacing: 8

  Text {
    textFormat: Text.PlainText
    Layout.fillWidth: true
    Layout.leftMargin: header.inset
    Layout.topMargin: header.topGap
    Layout.bottomMargin: 4
    text: header.title
    font: Theme.labelLarge
    color: Theme.onSurfaceVariant
    elide: Text.ElideRight
  }
  RowLayout {
    id: trailingRow
    Layout.rightMargin: header.inset
    Layout.topMargin: header.topGap
    spacing: 4
  }
}
