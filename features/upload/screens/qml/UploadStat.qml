import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui
import Ombrel.Upload

// One counter: the value large, the label under it; in the error colour when highlighted, tappable
// only with an action.
AbstractButton {
  id: stat
  property string value: "0"
  property string label: ""
  property bool highlight: false
  property bool tappable: false
  property string tooltip: ""
  readonly property color ink: highlight ? Theme.error : Theme.onSurface
  enabled: tappable
  hoverEnabled: tappable
  implicitHeight: 64
  Accessible.name: label + " " + value
  ToolTip.visible: tappable && hovered && tooltip !== ""
  ToolTip.text: tooltip
  ToolTip.delay: Theme.tooltipDelayMs

  background: Rectangle {
    radius: 10
    color: stat.hovered ? Theme.hoverTint : "transparent"
  }
  contentItem: ColumnLayout {
    spacing: 0
    Text {
      textFormat: Text.PlainText
      Layout.fillWidth: true
      Layout.leftMargin: 12
      Layout.rightMargin: 8
      text: stat.value
      font: Theme.headlineSmall
      fontSizeMode: Text.HorizontalFit
      minimumPixelSize: 12
      color: stat.ink
      maximumLineCount: 1
    }
    RowLayout {
      Layout.fillWidth: true
      Layout.leftMargin: 12
      Layout.rightMargin: 8
      spacing: 2
      Text {
        textFormat: Text.PlainText
        Layout.maximumWidth: stat.width - 20 - (stat.tappable ? 16 : 0)
        text: stat.label
        font: Theme.labelMedium
        color: stat.highlight ? Theme.error : Theme.onSurfaceVariant
        elide: Text.ElideRight
        maximumLineCount: 1
      }
      UploadIcon {
        visible: stat.tappable
        Layout.preferredWidth: 14
        Layout.preferredHeight: 14
        name: "chevron"
        ink: stat.highlight ? Theme.error : Theme.onSurfaceVariant
      }
      Item { Layout.fillWidth: true }
    }
  }
}
