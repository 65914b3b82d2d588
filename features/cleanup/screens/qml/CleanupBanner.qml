import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombrel.Ui

// A message over a list: an icon, the text and, under it, its actions; a close button when it can go.
Rectangle {
  id: banner
  property string text
  property string icon: "info"
  property bool emphasised: false
  property var onDismiss: null
  default property alias actions: actionRow.data
  Layout.fillWidth: true
  implicitHeight: bannerColumn.implicitHeight + 24
  radius: 12
  color: Theme.surfaceContainer
  Icon {
    x: 12
    y: 12
    name: banner.icon
    size: 20
    color: banner.emphasised ? Theme.error : Theme.onSurfaceVariant
  }
  ColumnLayout {
    id: bannerColumn
    x: 44
    y: 12
    width: parent.width - 56 - (dismiss.visible ? dismiss.width : 0)
    spacing: 8
    Text {
      Layout.fillWidth: true
      textFormat: Text.PlainText
      wrapMode: Text.Wrap
      text: banner.text
      font: Theme.bodyMedium
      color: Theme.onSurface
    }
    Flow {
      id: actionRow
      Layout.fillWidth: true
      Layout.alignment: Qt.AlignRight
      spacing: 8
      visible: children.length > 0
    }
  }
  ToolButton {
    id: dismiss
    visible: banner.onDismiss !== null
    anchors.right: parent.right
    anchors.rightMargin: 4
    y: 4
    implicitWidth: 32
    implicitHeight: 32
    text: "Dismiss"
    display: AbstractButton.IconOnly
    Accessible.name: "Dismiss"
    ToolTip.visible: hovered
    ToolTip.text: "Dismiss"
    contentItem: Icon { name: "close"; size: 18 }
    background: ToolBackground { radius: 16 }
    onClicked: if (banner.onDismiss) banner.onDismiss()
  }
}
