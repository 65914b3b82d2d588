import QtQuick
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Upload

// An empty page's drawn icon, title and text, a little above the centre.
Item {
  id: root
  property string icon: "checkCircle"
  property string title: ""
  property string text: ""
  UploadIcon {
    id: glyph
    anchors.horizontalCenter: parent.horizontalCenter
    y: Math.max(32, (root.height - 160) / 2 * 0.8)
    width: 48
    height: 48
    name: root.icon
    ink: Theme.onSurfaceVariant
  }
  ColumnLayout {
    anchors.top: glyph.bottom
    anchors.topMargin: 16
    anchors.horizontalCenter: parent.horizontalCenter
    width: Math.min(420, root.width - 64)
    spacing: 4
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      horizontalAlignment: Text.AlignHCenter
      text: root.title
      font: Theme.titleMedium
      color: Theme.onSurface
      wrapMode: Text.Wrap
    }
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      horizontalAlignment: Text.AlignHCenter
      text: root.text
      font: Theme.bodyMedium
      color: Theme.onSurfaceVariant
      wrapMode: Text.Wrap
    }
  }
}
